#include "engine/SessionTable.h"

namespace vardolin::engine {

void TSgS::Clear()
{
    Computers.clear();
    Users.clear();
    Times.clear();
    Opens.Clear();
    Conns.Clear();
    Friends.Clear();
    Keys.Clear();
    FirstSeen.Clear();
    Count = 0;
}

void TSgS::AddRow(const std::string& computer, const std::string& user, const std::string& time,
                  std::uint32_t opens, std::uint32_t conns, std::uint32_t key)
{
    Computers.push_back(computer);
    Users.push_back(user);
    Times.push_back(time);
    Opens.Add(opens);
    Conns.Add(conns);
    Keys.Add(key);
    FirstSeen.Add(platform::Now());
    Friends.Add(false);
    ++Count;
}

void TSgS::SetFriend(bool value, int row)
{
    // Any row of the table, however large it is.
    if (row >= 0 && row < Count)
        Friends.Put(row, value);
}

void TSgS::RefreshFriends(const FriendTest& inRobinson)
{
    for (int i = 0; i < Count; ++i)
        SetFriend(inRobinson(Computers[std::size_t(i)], Users[std::size_t(i)]), i);
}

}  // namespace vardolin::engine
