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

}  // namespace vardolin::engine
