/*
 * Looks up event-log texts by id and fills in their insertion strings. The table is built and
 * sorted once, on first use; FormatEventMessage then finds its text through MessageText's binary
 * search.
 */
#include "res/MessageTable.h"

#include <algorithm>

namespace vardolin::res {

const std::vector<MessageEntry>& MessageTable()
{
    // Generated from messages.txt by messages.cmake.
    static const std::vector<MessageEntry> table = [] {
        std::vector<MessageEntry> t = {
#include "MessageTableData.inc"
        };
        // The lower_bound in MessageText relies on this order.
        std::sort(t.begin(), t.end(), [](const MessageEntry& a, const MessageEntry& b) { return a.id < b.id; });
        return t;
    }();
    return table;
}

const char* MessageText(std::uint32_t id)
{
    const auto& t = MessageTable();
    auto it = std::lower_bound(t.begin(), t.end(), id, [](const MessageEntry& e, std::uint32_t v) { return e.id < v; });
    return it != t.end() && it->id == id ? it->text : nullptr;
}

std::string FormatEventMessage(std::uint32_t id, const std::vector<std::string>& strings)
{
    std::string out;
    const char* text = MessageText(id);
    if (text == nullptr) {
        for (const auto& s : strings) {
            if (!out.empty())
                out += ' ';
            out += s;
        }
        return out;
    }
    const std::string t(text);
    for (std::size_t i = 0; i < t.size(); ++i) {
        if (t[i] == '%' && i + 1 < t.size() && t[i + 1] >= '1' && t[i + 1] <= '9') {
            std::size_t n = 0, j = i + 1;
            // Takes at most three digits, as the loop stops once n reaches 100: %12 gives 12,
            // while %1234 gives 123 and leaves the 4 as text.
            while (j < t.size() && t[j] >= '0' && t[j] <= '9' && n < 100)
                n = n * 10 + std::size_t(t[j++] - '0');
            // A number without a string is dropped from the output.
            if (n >= 1 && n <= strings.size())
                out += strings[n - 1];
            // The loop's own ++i then moves on to the character after the number.
            i = j - 1;
        } else {
            out += t[i];
        }
    }
    return out;
}

}  // namespace vardolin::res
