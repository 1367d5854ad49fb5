#pragma once
#include <string>

namespace vardolin::screens {

// Why the test's X server could not be started ("" when it runs).
std::string& DisplayError();

}  // namespace vardolin::screens
