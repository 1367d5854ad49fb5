#include "log/LogFormat.h"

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

std::string EscapeControls(const std::string& networkText)
{
    static const char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(networkText.size());
    for (const char ch : networkText) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7F) {
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 0xF];
        } else {
            out += ch;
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
