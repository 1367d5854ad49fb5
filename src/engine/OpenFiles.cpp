#include "engine/OpenFiles.h"

namespace vardolin::engine {

void FileTable::Clear()
{
    Ids.clear();
    Paths.clear();
    Users.clear();
    Count = 0;
}

void FileTable::Add(std::uint32_t id, const std::string& path, const std::string& user)
{
    Ids.push_back(std::to_string(id));
    Paths.push_back(path);
    Users.push_back(user);
    Count = static_cast<int>(Ids.size());
}

void FileTable::AddRow(const FileTable& from, int i)
{
    const std::size_t k = static_cast<std::size_t>(i);
    Ids.push_back(from.Ids[k]);
    Paths.push_back(from.Paths[k]);
    Users.push_back(from.Users[k]);
    Count = static_cast<int>(Ids.size());
}

void FileTable::Reserve(std::size_t rows)
{
    Ids.reserve(rows);
    Paths.reserve(rows);
    Users.reserve(rows);
}

}  // namespace vardolin::engine
