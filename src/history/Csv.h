#pragma once
// CSV by RFC 4180: fields separated by commas, records ended by CR LF, a
// field that holds a comma, a quote, CR or LF enclosed in quotes with its
// own quotes doubled. The bytes of a field are written as they are (an
// invalid UTF-8 sequence or a direction mark stays what the network sent).
#include <string>
#include <string_view>
#include <vector>

namespace vardolin::history {

std::string CsvField(std::string_view field);
// A text a client chose, safe to open in a spreadsheet: one that begins
// with "=", "+", "-", "@", a tab or CR (what a spreadsheet takes for a
// formula) gets a leading apostrophe; any other stays as it is.
std::string SpreadsheetSafe(std::string_view text);
// The fields as one record, its CR LF included.
std::string CsvRecord(const std::vector<std::string>& fields);

}  // namespace vardolin::history
