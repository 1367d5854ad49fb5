#pragma once
#include <stdexcept>
#include <string>

namespace vardolin::log {

// A text that does not convert to a number; its message is the one the user
// sees, "'abc' is not a valid integer value".
class EConvertError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The program's general error report: a message box with the error's text,
// after which the program carries on.
void ReportError(const std::string& text);

}  // namespace vardolin::log
