#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "config/TextTable.h"

namespace vardolin::config {

// The port names table: column 0 the number as typed, 1 the name, 2 the
// comment; row 0 is port row 1 (the grid's heading row is not in the table).
// It is the one copy: the lookups below see every edit at once.
enum PortColumn { pcNumber = 0, pcName = 1, pcComment = 2 };
TextTable& PortTable();

// The port names as the table holds them at one moment. A poll that reads
// on another thread takes one with its inputs, so it never looks at the
// table while the window edits it.
class PortNames {
public:
    explicit PortNames(const std::vector<TextTable::Row>& rows);
    // The name of a port number, or the number as decimal text.
    std::string Name(std::uint32_t port) const;

private:
    std::unordered_map<std::uint32_t, std::string> byNumber_;
};
// The table's names now; the same object until the table changes. Called on
// the thread that edits the table.
std::shared_ptr<const PortNames> PortNamesNow();

// The name the port table gives a port number, or the number as decimal text.
std::string PortName(std::uint32_t port);
// A port name or number text back to its number; throws log::EConvertError
// ("'%s' is not a valid integer value") when it is neither.
std::uint32_t PortNumber(const std::string& text);

// The full name of the "Ports.dat" a save writes, and of the one a load
// reads: both beside the executable, or for an installed copy as
// config/ProgramFolders.h tells.
std::string PortsFileName();
std::string PortsReadFileName();

// Loads the table from the file: lines end at LF, a CR is dropped wherever it
// stands, a byte 26 ends the file. A missing file leaves the table empty; a
// file that exists but cannot be read gives a message naming it and why, and
// false. PortGridEnabled() tells afterwards whether any row was read.
bool LoadPortTable();
bool PortGridEnabled();
// Writes the rows that have both a number and a name, CR LF after each,
// replacing the file atomically; a failure gives a message naming the file
// and why, and false (the old file stays as it was).
bool WritePortTable();

// The check when the focus leaves the grid: every row with an empty name, or
// with a number that does not convert, is removed, each with the message to
// show for it. The caller shows the messages in order.
struct RemovedPortRow {
    int position;  // 0-based, at the moment it was removed
    TextTable::Row cells;
    std::string message;
};
std::vector<RemovedPortRow> PortGridLeft();

// index is 1-based, as the grid counts: outside 1..count nothing happens.
bool DeletePort(int index);
// "&Új sor": one empty row at the end.
void AddPortClick();

// The file format on its own, for the load and the save.
std::vector<TextTable::Row> ParsePortsFile(const std::string& bytes);
std::string FormatPortsFile(const std::vector<TextTable::Row>& rows);

}  // namespace vardolin::config
