#include "config/IntText.h"

#include "log/Errors.h"

namespace vardolin::config {

std::optional<std::int32_t> TryStrToInt(std::string_view s)
{
    std::size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t'))
        ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        negative = s[i++] == '-';
    bool hex = false;
    if (i < s.size() && s[i] == '$') {
        hex = true;
        ++i;
    } else if (i < s.size() && (s[i] == 'x' || s[i] == 'X')) {
        hex = true;
        ++i;
    } else if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
        hex = true;
        i += 2;
    }
    // Refuses an empty text, a lone sign and a base mark without digits, such as "$".
    if (i == s.size())
        return std::nullopt;
    std::uint64_t value = 0;
    // Decimal allows -2147483648 but refuses 2147483648. Checking after each digit also keeps the
    // 64-bit value from overflowing.
    const std::uint64_t limit = hex ? 0xFFFFFFFFull : (negative ? 0x80000000ull : 0x7FFFFFFFull);
    for (; i < s.size(); ++i) {
        const char c = s[i];
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (hex && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (hex && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return std::nullopt;
        value = value * (hex ? 16 : 10) + std::uint64_t(digit);
        if (value > limit)
            return std::nullopt;
    }
    // Negation wraps within 32 bits: "-5" becomes 0xFFFFFFFB, which is -5 when read as signed.
    const auto bits = std::uint32_t(negative ? (0 - value) : value);
    return std::int32_t(bits);
}

std::int32_t StrToInt(const std::string& text)
{
    if (auto v = TryStrToInt(text))
        return *v;
    throw log::EConvertError("'" + text + "' is not a valid integer value");
}

}  // namespace vardolin::config
