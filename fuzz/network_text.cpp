// Any bytes a client may send as a name: what the escape makes of them is
// well-formed UTF-8 with no control byte and no character that is invisible
// or reorders the text, and it reads back to exactly those bytes, so no two
// names are shown alike and no name can pass for another's escape.
#include <QList>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "log/LogFormat.h"

namespace {

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;  // the escape writes lower-case digits only
}

void AppendUtf8(std::string& out, char32_t cp)
{
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

// The reader's side of the escape; aborts on anything the escape may not
// write.
std::string Unescape(const std::string& s)
{
    std::string out;
    for (std::size_t i = 0; i < s.size();) {
        if (s[i] != '\\') {
            out += s[i++];
            continue;
        }
        if (i + 1 >= s.size())
            std::abort();  // a lone backslash at the end
        const char kind = s[i + 1];
        if (kind == '\\') {
            out += '\\';
            i += 2;
            continue;
        }
        const std::size_t digits = kind == 'x' ? 2 : kind == 'u' ? 4 : kind == 'U' ? 8 : 0;
        if (digits == 0 || i + 2 + digits > s.size())
            std::abort();
        char32_t v = 0;
        for (std::size_t k = 0; k < digits; ++k) {
            const int h = HexValue(s[i + 2 + k]);
            if (h < 0)
                std::abort();
            v = v << 4 | char32_t(h);
        }
        if (kind == 'x')
            out += char(v);
        else
            AppendUtf8(out, v);
        i += 2 + digits;
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string in(reinterpret_cast<const char*>(data), size);
    const std::string out = vardolin::log::EscapeControls(in);
    for (const char c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            std::abort();
    const QString text = QString::fromUtf8(out.data(), qsizetype(out.size()));
    if (text.toStdString() != out)
        std::abort();  // not well-formed UTF-8
    for (const uint cp : text.toUcs4()) {
        const QChar::Category c = QChar::category(char32_t(cp));
        if (c == QChar::Other_Control || c == QChar::Other_Format || c == QChar::Separator_Line ||
            c == QChar::Separator_Paragraph)
            std::abort();
    }
    if (Unescape(out) != in)
        std::abort();
    return 0;
}
