/*
 * Turns a list of strings into one comma-separated line and back. The writer quotes items holding
 * a blank, comma or quote, which the reader could otherwise split or misread, so a list without
 * NUL bytes reads back unchanged.
 */
#include "config/CommaText.h"

namespace vardolin::config {
namespace {
bool IsBlank(unsigned char c) { return c >= 1 && c <= 32; }
// Taken as unsigned, UTF-8 bytes above 127 do not count as blanks here.
bool EndsUnquoted(unsigned char c) { return c <= 32 || c == ','; }
}  // namespace

std::string WriteCommaText(const std::vector<std::string>& items)
{
    // Empty text reads back as no items, so a lone empty item needs explicit quotes.
    if (items.size() == 1 && items[0].empty())
        return "\"\"";
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i)
            out += ',';
        const std::string& item = items[i];
        bool quote = false;
        for (unsigned char c : item)
            quote = quote || IsBlank(c) || c == '"' || c == ',';
        if (!quote) {
            out += item;
            continue;
        }
        out += '"';
        for (char c : item) {
            out += c;
            // A quote inside is doubled: a"b becomes "a""b".
            if (c == '"')
                out += '"';
        }
        out += '"';
    }
    return out;
}

std::vector<std::string> ReadCommaText(std::string_view s)
{
    // The reader works on text as a NUL-terminated string: a NUL ends it.
    s = s.substr(0, s.find('\0'));
    std::vector<std::string> items;
    std::size_t i = 0;
    const std::size_t n = s.size();
    auto skipBlanks = [&] {
        while (i < n && IsBlank(static_cast<unsigned char>(s[i])))
            ++i;
    };
    skipBlanks();
    while (i < n) {
        std::string item;
        if (s[i] == '"') {
            ++i;
            // Without a closing quote the item runs to the end of the text.
            while (i < n) {
                if (s[i] == '"') {
                    if (i + 1 < n && s[i + 1] == '"') {
                        item += '"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                item += s[i++];
            }
        } else {
            const std::size_t start = i;
            // Blanks separate items as commas do: a b,c gives three.
            while (i < n && !EndsUnquoted(static_cast<unsigned char>(s[i])))
                ++i;
            item.assign(s.substr(start, i - start));
        }
        items.push_back(std::move(item));
        skipBlanks();
        if (i < n && s[i] == ',') {
            // Only a comma as the very last byte adds an empty item: "a," gives two items, "a, "
            // just one.
            if (i == n - 1)
                items.emplace_back();
            ++i;
            skipBlanks();
        }
    }
    return items;
}

}  // namespace vardolin::config
