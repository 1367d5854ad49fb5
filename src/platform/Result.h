#pragma once
// The outcome of a request to the system: the result code the log and the
// user see (0 for success; the Win32-style codes of Win32Errors.h and the
// server codes 2114, 2140, 2312 ...) and, beside a failure, the system's own
// words for it. One value carries both, so no "last error" lives beside a
// call on a thread of its own.
#include <cstdint>
#include <string>
#include <utility>

namespace vardolin::platform {

struct Result {
    std::uint32_t code = 0;
    std::string detail;

    static Result Ok() { return {}; }
    static Result Failed(std::uint32_t code, std::string detail = {}) { return {code, std::move(detail)}; }
    bool ok() const { return code == 0; }
};

}  // namespace vardolin::platform
