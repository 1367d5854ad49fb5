#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/ValueLists.h"
#include "platform/TcpTable.h"

namespace vardolin::engine {

// The separator between the remote and the local port in the user column of
// a TCP/IP row ("»", U+00BB); its presence is what tells such a row from a
// server session.
inline constexpr std::string_view kPortSeparator = "\xC2\xBB";

inline bool IsTcpRow(std::string_view users) { return users.find(kPortSeparator) != std::string_view::npos; }

using FriendTest = std::function<bool(const std::string& computer, const std::string& user)>;

// Everything connected to this computer at one moment, column by column:
// entry i of every list belongs to row i. Filled once by a poll, then either
// taken as the live table or dropped; rows are never sorted or removed.
class SessionTable {
public:
    std::vector<std::string> Computers;
    std::vector<std::string> Users;
    std::vector<std::string> Times;
    CountList Opens;
    CountList Conns;
    FlagList Friends;
    CountList Keys;
    TimeList FirstSeen;
    int Count = 0;

    // How long a row's stay has lasted, on the monotonic clock, so that a
    // step of the wall clock changes no duration: when the stay began (by
    // default the moment the row was added), and when the row was read.
    // The merge carries a continuing row's start over. A row added with a
    // time text and no start set is measured by its text.
    static constexpr std::int64_t kStayStartUnknown = INT64_MIN;
    std::int64_t StayStart(int row) const { return row >= 0 && row < Count ? stayStarts_[row] : kStayStartUnknown; }
    std::int64_t ReadAt(int row) const { return row >= 0 && row < Count ? readAt_[row] : 0; }
    // A row outside 0 .. Count - 1 is ignored.
    void SetStayStart(int row, std::int64_t monotonicMs)
    {
        if (row >= 0 && row < Count)
            stayStarts_.Put(row, monotonicMs);
    }
    void SetReadAt(int row, std::int64_t monotonicMs)
    {
        if (row >= 0 && row < Count)
            readAt_.Put(row, monotonicMs);
    }

    SessionTable() { Clear(); }

    void Clear();
    // FirstSeen is the clock's current local time; Friends starts false.
    void AddRow(std::string computer, std::string user, std::string time, std::uint32_t opens, std::uint32_t conns,
                std::uint32_t key);
    // Room for that many more rows, so that a large reading grows each column
    // once instead of doubling its way up.
    void Reserve(int rows);
    // A row outside 0 .. Count - 1 is ignored.
    void SetFriend(bool value, int row);
    // Recomputes every row's friend flag with the exception-list test.
    void RefreshFriends(const FriendTest& isException);

    // The process column: a TCP/IP row's owner ("python3 (4711)") when it is
    // known, else "".
    const std::string& Process(int row) const { return Sparse(processes_, row); }
    // An IPv6 TCP/IP row's local address as text (RFC 5952, "%scope" for a
    // link-local one): the kick's key, which Keys cannot hold. "" elsewhere.
    const std::string& Local6(int row) const { return Sparse(locals6_, row); }
    // The partner's numeric address when Computers holds something else: a
    // name resolution replaced it, or a server session is shown by its
    // client's name and the server said where it really comes from. ""
    // otherwise (the computer text is then the address, if any).
    const std::string& PeerAddress(int row) const { return Sparse(addresses_, row); }
    // Set on a row already added; a row outside 0 .. Count - 1 is ignored.
    void SetProcess(int row, std::string text) { PutSparse(processes_, row, std::move(text)); }
    void SetLocal6(int row, std::string text) { PutSparse(locals6_, row, std::move(text)); }
    void SetPeerAddress(int row, std::string text) { PutSparse(addresses_, row, std::move(text)); }
    // A session's computer name is its client's own claim. NameResolvesToPeer:
    // the poll found that the name resolves to the session's peer address
    // now (asked only where an exception entry of that name has another
    // address). NameRefused: the name did not match the peer, so it makes
    // nobody a friend by an entry of that name with an address.
    // A TCP/IP row's connection as the table gave it, with its numeric
    // endpoints (the row's texts may show a resolved name or a port's
    // name); nullptr for other rows.
    const platform::Connection* Connection(int row) const
    {
        return row >= 0 && std::size_t(row) < connections_.size() && connections_[std::size_t(row)]
                   ? &*connections_[std::size_t(row)]
                   : nullptr;
    }
    void SetConnection(int row, const platform::Connection& c)
    {
        if (row < 0 || row >= Count)
            return;
        if (std::size_t(row) >= connections_.size())
            connections_.resize(std::size_t(row) + 1);
        connections_[std::size_t(row)] = c;
    }
    bool NameResolvesToPeer(int row) const { return Flag(resolvesToPeer_, row); }
    // Computers holds the name that resolving PeerAddress gave (the
    // address is then what the row stands for), not a name of the client's.
    bool ResolvedName(int row) const { return Flag(resolved_, row); }
    void SetResolvedName(int row, bool value) { PutFlag(resolved_, row, value); }
    bool NameRefused(int row) const { return Flag(refused_, row); }
    void SetNameResolvesToPeer(int row, bool value) { PutFlag(resolvesToPeer_, row, value); }
    void SetNameRefused(int row, bool value) { PutFlag(refused_, row, value); }

private:
    // Most rows have neither text: these columns end at the last row that
    // has one, so that ten thousand rows without cost nothing for them.
    static const std::string& Sparse(const std::vector<std::string>& column, int row)
    {
        static const std::string none;
        return row >= 0 && std::size_t(row) < column.size() ? column[std::size_t(row)] : none;
    }
    void PutSparse(std::vector<std::string>& column, int row, std::string text);
    static bool Flag(const std::vector<bool>& column, int row)
    {
        return row >= 0 && std::size_t(row) < column.size() && column[std::size_t(row)];
    }
    void PutFlag(std::vector<bool>& column, int row, bool value);

    ValueList<std::int64_t> stayStarts_, readAt_;
    std::vector<std::string> processes_;
    std::vector<std::string> locals6_;
    std::vector<std::string> addresses_;
    std::vector<std::optional<platform::Connection>> connections_;
    std::vector<bool> resolvesToPeer_;
    std::vector<bool> resolved_;
    std::vector<bool> refused_;
};

}  // namespace vardolin::engine
