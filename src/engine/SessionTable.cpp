#include "engine/SessionTable.h"

#include <utility>

namespace vardolin::engine {

void SessionTable::Clear()
{
    Computers.clear();
    Users.clear();
    Times.clear();
    Opens.Clear();
    Conns.Clear();
    Friends.Clear();
    Keys.Clear();
    FirstSeen.Clear();
    stayStarts_.Clear();
    readAt_.Clear();
    processes_.clear();
    locals6_.clear();
    addresses_.clear();
    connections_.clear();
    resolvesToPeer_.clear();
    resolved_.clear();
    refused_.clear();
    Count = 0;
}

void SessionTable::AddRow(std::string computer, std::string user, std::string time, std::uint32_t opens,
                          std::uint32_t conns, std::uint32_t key)
{
    Computers.push_back(std::move(computer));
    Users.push_back(std::move(user));
    Times.push_back(std::move(time));
    Opens.Add(opens);
    Conns.Add(conns);
    Keys.Add(key);
    FirstSeen.Add(platform::Now());
    const std::int64_t mono = platform::MonotonicMs();
    // A row with a time text tells its own stay until its start is set.
    stayStarts_.Add(Times.back().empty() ? mono : kStayStartUnknown);
    readAt_.Add(mono);
    Friends.Add(false);
    ++Count;
}

void SessionTable::PutSparse(std::vector<std::string>& column, int row, std::string text)
{
    if (row < 0 || row >= Count)
        return;
    if (std::size_t(row) >= column.size()) {
        if (text.empty())
            return;
        column.resize(std::size_t(row) + 1);
    }
    column[std::size_t(row)] = std::move(text);
}

void SessionTable::PutFlag(std::vector<bool>& column, int row, bool value)
{
    if (row < 0 || row >= Count)
        return;
    if (std::size_t(row) >= column.size()) {
        if (!value)
            return;
        column.resize(std::size_t(row) + 1, false);
    }
    column[std::size_t(row)] = value;
}

void SessionTable::Reserve(int rows)
{
    if (rows <= 0)
        return;
    const std::size_t n = std::size_t(Count) + std::size_t(rows);
    Computers.reserve(n);
    Users.reserve(n);
    Times.reserve(n);
    Opens.Reserve(int(n));
    Conns.Reserve(int(n));
    Friends.Reserve(int(n));
    Keys.Reserve(int(n));
    FirstSeen.Reserve(int(n));
    stayStarts_.Reserve(int(n));
    readAt_.Reserve(int(n));
}

void SessionTable::SetFriend(bool value, int row)
{
    // Any row of the table, however large it is.
    if (row >= 0 && row < Count)
        Friends.Put(row, value);
}

void SessionTable::RefreshFriends(const FriendTest& isException)
{
    for (int i = 0; i < Count; ++i)
        SetFriend(isException(Computers[std::size_t(i)], Users[std::size_t(i)]), i);
}

}  // namespace vardolin::engine
