#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace vardolin::config {

// The one-line form of a list of texts used by "Ports.dat", the stored
// exception list and the grid headers. Bytes 1..32 count as blanks; bytes
// from 128 up (UTF-8 sequences) are ordinary characters.
std::string WriteCommaText(const std::vector<std::string>& items);
std::vector<std::string> ReadCommaText(std::string_view text);

}  // namespace vardolin::config
