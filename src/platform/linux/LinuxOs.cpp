#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>

#include "platform/Os.h"

namespace vardolin::platform {
namespace {

class LinuxOs final : public Os {
public:
    std::string ExecutablePath() override
    {
        std::error_code ec;
        auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
        return ec ? std::string() : p.string();
    }

    std::string ProcessName(std::uint32_t pid) override
    {
        if (pid == 0)
            return {};
        char path[32];
        std::snprintf(path, sizeof path, "/proc/%u/comm", pid);
        std::FILE* f = std::fopen(path, "re");
        if (f == nullptr)
            return {};
        char name[64] = {};
        const std::size_t n = std::fread(name, 1, sizeof name - 1, f);
        std::fclose(f);
        std::string text(name, n);
        // The kernel ends comm with a newline, which is not part of the name.
        if (!text.empty() && text.back() == '\n')
            text.pop_back();
        return text;
    }
};

}  // namespace

template <>
Os& SystemInstance<Os>()
{
    static LinuxOs os;
    return os;
}

}  // namespace vardolin::platform
