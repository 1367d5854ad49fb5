#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vardolin::engine {

// The files network users hold open, one row per open file in parallel
// lists: the server's id as decimal text, the path, the user.
class TSgF {
public:
    std::vector<std::string> Ids;
    std::vector<std::string> Paths;
    std::vector<std::string> Users;
    int Count = 0;

    TSgF() { Clear(); }
    void Clear();
    void Add(std::uint32_t id, const std::string& path, const std::string& user);
};

// The table the open-files window shows. Its creation makes it (empty); each
// ReadOpenFiles replaces it; the main window releases it when it closes.
std::unique_ptr<TSgF>& LiveFiles();

// Whose files are listed: a user name (NT) or computer name (Windows 9x);
// empty lists every open file. Kept until the next request sets it.
std::string& OpenFilesFilter();

// Reads the open files, logs (with LogFiles) each one closed or opened since
// the last call, matched by id alone, and makes the new table LiveFiles. On
// NT in the restricted mode (Level10Fallback) it does nothing. A failed
// enumeration compares with an empty table, so every file is logged closed.
void ReadOpenFiles();

}  // namespace vardolin::engine
