#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace vardolin::engine {

// The files network users hold open, one row per open file in parallel
// lists: the server's id as decimal text, the path, the user.
class FileTable {
public:
    std::vector<std::string> Ids;
    std::vector<std::string> Paths;
    std::vector<std::string> Users;
    int Count = 0;

    FileTable() { Clear(); }
    void Clear();
    void Add(std::uint32_t id, const std::string& path, const std::string& user);
};

}  // namespace vardolin::engine
