#pragma once
// A stored event as the exports write it: the same fields in the same
// order for CSV, JSON and the command line, so each can be read against
// another.
#include <string>
#include <vector>

#include "history/HistoryStore.h"

namespace vardolin::history {

// Whether events of the kind have a friend status: the stays and the
// kicks of a row do; file events, error entries have none.
bool HasFriendStatus(engine::EventKind kind);

// The field names, the CSV header.
const std::vector<std::string>& RowFieldNames();
// The row's fields as texts, in RowFieldNames' order ("" for a field the
// kind does not have).
std::vector<std::string> RowFieldTexts(const HistoryRow& row);
// The row as one CSV record (CR LF included) as the exports write it: the
// fields in RowFieldNames' order, each text a client chose made safe for a
// spreadsheet (SpreadsheetSafe); numbers, times and flags as they are.
std::string RowCsvRecord(const HistoryRow& row);
// The row as one JSON object (numbers and flags as JSON numbers and
// booleans; a field the kind does not have is null); bytes that are not
// UTF-8 become U+FFFD.
std::string RowJson(const HistoryRow& row);

}  // namespace vardolin::history
