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
// The fields as one record, its CR LF included.
std::string CsvRecord(const std::vector<std::string>& fields);

}  // namespace vardolin::history
