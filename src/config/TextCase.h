#pragma once
#include <string>

namespace vardolin::config {

// Names are compared and upper-cased by the rules of the user's locale, over
// the whole of Unicode (á/Á, ő/Ő, ű/Ű), the way the exception list and the
// port table match what the user typed against what the network reports.
bool SameText(const std::string& a, const std::string& b);
std::string UpperCase(const std::string& text);

}  // namespace vardolin::config
