#pragma once
// A file's bytes as the tests compare them: the whole file, "" when it
// cannot be read (a test then fails on the text it expected).
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

inline std::string FileText(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}
