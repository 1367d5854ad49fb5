#pragma once
// A temporary folder of a test's own, made fresh under the system's
// temporary folder and removed with everything in it at the end. A test
// that failed keeps it for a look only when VARDOLIN_KEEP_TEST_FILES=1, and
// says where it is.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

namespace vardolin::testsupport {

// Whether a test's files stay: only after a failure, and only when asked.
inline bool KeepTestFiles(bool failed)
{
    const char* keep = std::getenv("VARDOLIN_KEEP_TEST_FILES");
    return failed && keep != nullptr && std::strcmp(keep, "1") == 0;
}

// Removes `dir` unless the test failed and the files are to be kept.
inline void RemoveTestFolder(const std::filesystem::path& dir, bool failed)
{
    if (dir.empty())
        return;
    if (KeepTestFiles(failed)) {
        std::fprintf(stderr, "kept the test's files in %s\n", dir.c_str());
        return;
    }
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

class TempFolder {
public:
    explicit TempFolder(const std::string& prefix = "vardolin-test")
    {
        std::string t = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
        if (::mkdtemp(t.data()) != nullptr)
            path_ = t;
    }
    ~TempFolder() { RemoveTestFolder(path_, ::testing::Test::HasFailure()); }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    // Empty when no folder could be made.
    const std::filesystem::path& Path() const { return path_; }

private:
    std::filesystem::path path_;
};

}  // namespace vardolin::testsupport
