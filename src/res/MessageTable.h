#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace vardolin::res {

struct MessageEntry {
    std::uint32_t id;
    const char* text;
};

// The event-log message table (from res/messages.txt), ordered by id.
const std::vector<MessageEntry>& MessageTable();

// The text of a message id, or nullptr when the table has none.
const char* MessageText(std::uint32_t id);

// The message for an event as an event viewer shows it: the table text with
// %1, %2 ... replaced by the insertion strings in one pass (an inserted text
// that itself holds "%1" stays as it is). Without a table entry the
// insertion strings alone, joined by blanks.
std::string FormatEventMessage(std::uint32_t id, const std::vector<std::string>& strings);

}  // namespace vardolin::res
