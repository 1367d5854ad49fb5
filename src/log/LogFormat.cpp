#include "log/LogFormat.h"

#include <QChar>

namespace vardolin::log {

std::size_t CharCount(const std::string& utf8)
{
    std::size_t n = 0;
    for (unsigned char c : utf8)
        if ((c & 0xC0) != 0x80)
            ++n;
    return n;
}

std::string PadRight(const std::string& utf8, std::size_t width)
{
    const std::size_t n = CharCount(utf8);
    return n >= width ? utf8 : utf8 + std::string(width - n, ' ');
}

namespace {

constexpr char kHex[] = "0123456789abcdef";

void AppendHex(std::string& out, const char* prefix, char32_t value, int digits)
{
    out += prefix;
    for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4)
        out += kHex[(value >> shift) & 0xF];
}

// The length of the well-formed UTF-8 sequence at s[i] and its code point in
// cp; 0 for a byte that starts none (overlong forms, surrogates and values
// above U+10FFFF are not UTF-8 and count as lone bytes).
std::size_t DecodeUtf8(const std::string& s, std::size_t i, char32_t& cp)
{
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t len = 0;
    unsigned lo = 0x80, hi = 0xBF;  // the allowed range of the second byte
    if (c >= 0xC2 && c <= 0xDF)
        len = 2, cp = c & 0x1F;
    else if (c >= 0xE0 && c <= 0xEF)
        len = 3, cp = c & 0x0F, lo = c == 0xE0 ? 0xA0 : 0x80, hi = c == 0xED ? 0x9F : 0xBF;
    else if (c >= 0xF0 && c <= 0xF4)
        len = 4, cp = c & 0x07, lo = c == 0xF0 ? 0x90 : 0x80, hi = c == 0xF4 ? 0x8F : 0xBF;
    if (len == 0 || i + len > s.size())
        return 0;
    for (std::size_t k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if (k == 1 ? (b < lo || b > hi) : (b & 0xC0) != 0x80)
            return 0;
        cp = cp << 6 | (b & 0x3F);
    }
    return len;
}

// Characters that change how the text around them is shown without being
// seen: controls (C1 among them), format characters (bidi overrides and
// isolates, marks, zero widths, tags, soft hyphen) and the line and
// paragraph separators.
bool Hidden(char32_t cp)
{
    switch (QChar::category(cp)) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph: return true;
    default: return false;
    }
}

}  // namespace

std::string EscapeControls(const std::string& networkText)
{
    std::string out;
    out.reserve(networkText.size());
    for (std::size_t i = 0; i < networkText.size();) {
        const auto c = static_cast<unsigned char>(networkText[i]);
        if (c < 0x80) {
            if (c < 0x20 || c == 0x7F)
                AppendHex(out, "\\x", c, 2);
            else if (c == '\\')
                out += "\\\\";
            else
                out += char(c);
            ++i;
            continue;
        }
        char32_t cp = 0;
        const std::size_t len = DecodeUtf8(networkText, i, cp);
        if (len == 0) {
            AppendHex(out, "\\x", c, 2);
            ++i;
        } else {
            if (!Hidden(cp))
                out.append(networkText, i, len);
            else if (cp <= 0xFFFF)
                AppendHex(out, "\\u", cp, 4);
            else
                AppendHex(out, "\\U", cp, 8);
            i += len;
        }
    }
    return out;
}

std::string FormatArg(const std::string& format, const std::string& arg) { return FormatArgs(format, {arg}); }

std::string FormatArgs(const std::string& format, std::initializer_list<std::string> args)
{
    std::string out;
    auto next = args.begin();
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] == '%' && i + 1 < format.size()) {
            const char c = format[i + 1];
            if (c == '%') {
                out += '%';
                ++i;
                continue;
            }
            if (next != args.end() && (c == 's' || c == 'd')) {
                out += *next++;
                ++i;
                continue;
            }
        }
        out += format[i];
    }
    return out;
}

}  // namespace vardolin::log
