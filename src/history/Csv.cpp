/*
 * CsvRecord runs each field through CsvField but not through SpreadsheetSafe, so a caller that
 * wants the apostrophe adds it to the field first.
 */
#include "history/Csv.h"

namespace vardolin::history {

std::string CsvField(std::string_view field)
{
    if (field.find_first_of(",\"\r\n") == std::string_view::npos)
        return std::string(field);
    std::string s = "\"";
    for (char c : field) {
        // The quote is written twice: a"b comes out as "a""b".
        if (c == '"')
            s += '"';
        s += c;
    }
    s += '"';
    return s;
}

std::string SpreadsheetSafe(std::string_view text)
{
    if (!text.empty() && std::string_view("=+-@\t\r").find(text.front()) != std::string_view::npos)
        return "'" + std::string(text);
    return std::string(text);
}

std::string CsvRecord(const std::vector<std::string>& fields)
{
    std::string s;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0)
            s += ',';
        s += CsvField(fields[i]);
    }
    s += "\r\n";
    return s;
}

}  // namespace vardolin::history
