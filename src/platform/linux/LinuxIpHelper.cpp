#include <netinet/in.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>
#include <tuple>
#include <optional>
#include <vector>

#include "platform/IpHelper.h"
#include "platform/linux/SockDiag.h"
#include "platform/linux/SocketOwners.h"

namespace vardolin::platform {
namespace {

using namespace sockdiag;

bool SameConnection(const MIB_TCPROW& a, const MIB_TCPROW& b)
{
    return a.dwLocalAddr == b.dwLocalAddr && std::uint16_t(a.dwLocalPort) == std::uint16_t(b.dwLocalPort) &&
           a.dwRemoteAddr == b.dwRemoteAddr && std::uint16_t(a.dwRemotePort) == std::uint16_t(b.dwRemotePort);
}

bool SameConnection6(const MIB_TCP6ROW& a, const MIB_TCP6ROW& b)
{
    return a.LocalAddr == b.LocalAddr && a.dwLocalScopeId == b.dwLocalScopeId &&
           std::uint16_t(a.dwLocalPort) == std::uint16_t(b.dwLocalPort) && a.RemoteAddr == b.RemoteAddr &&
           a.dwRemoteScopeId == b.dwRemoteScopeId && std::uint16_t(a.dwRemotePort) == std::uint16_t(b.dwRemotePort);
}

// The table kinds, in the order the engine reads them: each keeps the rows
// its size query measured, and a family's dump serves at most one query of
// each kind.
enum Kind : unsigned { kBasic4 = 1, kBasic6 = 2, kOwner4 = 4, kOwner6 = 8 };

// The TCP tables from the kernel's socket diagnostics: one dump per family,
// IPv4-mapped IPv6 sockets joining the IPv4 rows. The poll reads them on its
// own thread while a kick may come from the window's: one call at a time
// owns the netlink socket, the dumps and the snapshots.
class LinuxIpHelper final : public IpHelper {
public:
    std::uint32_t GetTcpTable(MIB_TCPTABLE* table, std::uint32_t* size, int order) override
    {
        return Answer<MIB_TCPROW>(kBasic4, basic4_, table, size, [&](std::vector<MIB_TCPROW>& rows) {
            ForSockets(kAfInet, kBasic4, true, [&](const DiagSocket& s) {
                if (std::optional<MIB_TCPROW> r = ToTcpRow(s))
                    rows.push_back(*r);
            });
            if (order != 0)
                SortTcpRows(rows);
        });
    }

    std::uint32_t GetTcp6Table(MIB_TCP6TABLE* table, std::uint32_t* size, int order) override
    {
        return Answer<MIB_TCP6ROW>(kBasic6, basic6_, table, size, [&](std::vector<MIB_TCP6ROW>& rows) {
            ForSockets(kAfInet6, kBasic6, false, [&](const DiagSocket& s) {
                if (std::optional<MIB_TCP6ROW> r = ToTcp6Row(s))
                    rows.push_back(*r);
            });
            if (order != 0)
                SortTcp6Rows(rows);
        });
    }

    std::uint32_t GetExtendedTcpTable(void* table, std::uint32_t* size, int order, std::uint32_t af,
                                      TCP_TABLE_CLASS tableClass) override
    {
        if (tableClass != TCP_TABLE_OWNER_PID_ALL)
            return ERROR_INVALID_PARAMETER;
        if (af == AF_INET_VALUE)
            return Answer<MIB_TCPROW_OWNER_PID>(kOwner4, owner4_, table, size, [&](auto& rows) {
                std::vector<MIB_TCPROW> basic;
                inodes_.clear();
                ForSockets(kAfInet, kOwner4, true, [&](const DiagSocket& s) {
                    if (std::optional<MIB_TCPROW> r = ToTcpRow(s)) {
                        basic.push_back(*r);
                        inodes_.push_back(s.inode);
                    }
                });
                owners4_.Owners(inodes_, pids_);
                for (std::size_t i = 0; i < basic.size(); ++i) {
                    const MIB_TCPROW& r = basic[i];
                    rows.push_back({r.dwState, r.dwLocalAddr, r.dwLocalPort, r.dwRemoteAddr, r.dwRemotePort, pids_[i]});
                }
                if (order != 0)
                    std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
                        auto key = [](const MIB_TCPROW_OWNER_PID& r) {
                            return std::tuple(ntohl(r.dwLocalAddr), ntohs(std::uint16_t(r.dwLocalPort)),
                                              ntohl(r.dwRemoteAddr), ntohs(std::uint16_t(r.dwRemotePort)), r.dwState);
                        };
                        return key(a) < key(b);
                    });
            });
        if (af == AF_INET6_VALUE)
            return Answer<MIB_TCP6ROW_OWNER_PID>(kOwner6, owner6_, table, size, [&](auto& rows) {
                std::vector<MIB_TCP6ROW> basic;
                inodes_.clear();
                ForSockets(kAfInet6, kOwner6, false, [&](const DiagSocket& s) {
                    if (std::optional<MIB_TCP6ROW> r = ToTcp6Row(s)) {
                        basic.push_back(*r);
                        inodes_.push_back(s.inode);
                    }
                });
                owners6_.Owners(inodes_, pids_);
                // The IPv6 order, carried over to the owners by index.
                std::vector<std::size_t> at(basic.size());
                for (std::size_t i = 0; i < at.size(); ++i)
                    at[i] = i;
                if (order != 0)
                    std::sort(at.begin(), at.end(),
                              [&](std::size_t a, std::size_t b) { return Tcp6RowLess(basic[a], basic[b]); });
                for (std::size_t i : at) {
                    const MIB_TCP6ROW& r = basic[i];
                    rows.push_back({r.LocalAddr, r.dwLocalScopeId, r.dwLocalPort, r.RemoteAddr, r.dwRemoteScopeId,
                                    r.dwRemotePort, r.State, pids_[i]});
                }
            });
        return ERROR_INVALID_PARAMETER;
    }

    std::uint32_t SetTcpEntry(const MIB_TCPROW& row) override
    {
        if (row.dwState != MIB_TCP_STATE_DELETE_TCB)
            return ERROR_INVALID_PARAMETER;  // Linux lets no one set a connection's state
        return Close([&](const DiagSocket& s) {
            const std::optional<MIB_TCPROW> r = ToTcpRow(s);
            return r ? std::optional<std::uint32_t>(r->dwState) : std::nullopt;
        }, [&](const DiagSocket& s) {
            const std::optional<MIB_TCPROW> r = ToTcpRow(s);
            return r && SameConnection(*r, row);
        });
    }

    std::uint32_t SetTcp6Entry(const MIB_TCP6ROW& row) override
    {
        if (row.State != MIB_TCP_STATE_DELETE_TCB)
            return ERROR_INVALID_PARAMETER;
        return Close([&](const DiagSocket& s) {
            const std::optional<MIB_TCP6ROW> r = ToTcp6Row(s);
            return r ? std::optional<std::uint32_t>(r->State) : std::nullopt;
        }, [&](const DiagSocket& s) {
            const std::optional<MIB_TCP6ROW> r = ToTcp6Row(s);
            return r && SameConnection6(*r, row);
        });
    }

private:
    // How long the dump of one reading serves the next kind's query.
    static constexpr auto kSnapshotLife = std::chrono::milliseconds(100);
    // How long a size query's table waits for its read. The read follows at
    // once, but on a loaded machine "at once" may be a long while, and a
    // table measured and then read afresh does not fit when connections
    // came meanwhile: the pair is one reading however long it takes. A read
    // much later than any pair takes reads afresh.
    static constexpr auto kQueryAnswerLife = std::chrono::seconds(30);

    template <class Row>
    struct Snapshot {
        std::vector<Row> rows;
        bool have = false;
        std::chrono::steady_clock::time_point taken;
    };

    struct Dump {
        std::vector<DiagSocket> sockets;
        std::chrono::steady_clock::time_point taken;
        unsigned servedKinds = 0;  // the kinds whose query this dump answered
        std::uint32_t error = NO_ERROR;
    };

    // The answer of a table call: the call right after a size query of its
    // kind delivers the table that query measured, however the table has
    // moved since, one dump per reading instead of two. Any later call reads
    // afresh and reports a table that outgrew the buffer.
    template <class Row, class Build>
    std::uint32_t Answer(Kind kind, Snapshot<Row>& snap, void* table, std::uint32_t* size, Build build)
    {
        if (size == nullptr)
            return ERROR_INVALID_PARAMETER;
        const std::lock_guard lock(mutex_);
        const bool fromQuery =
            snap.have && table != nullptr && std::chrono::steady_clock::now() - snap.taken < kQueryAnswerLife;
        snap.have = false;
        if (!fromQuery) {
            snap.rows.clear();
            // Only a size query that follows the query of an earlier kind
            // (the engine reads the kinds in their order) may take that
            // reading's dumps; any other call dumps afresh.
            reuse_ = table == nullptr && unsigned(kind) > chain_;
            chain_ = table == nullptr ? unsigned(kind) : 0;
            error_ = NO_ERROR;
            build(snap.rows);
            if (error_ != NO_ERROR) {
                snap.rows.clear();
                return error_;
            }
        }
        const std::uint32_t result = FillTable(std::span<const Row>(snap.rows), table, size);
        if (result == ERROR_INSUFFICIENT_BUFFER && table == nullptr) {
            snap.have = true;
            snap.taken = std::chrono::steady_clock::now();
        }
        return result;
    }

    // The sockets of family (and, with mappedToo, the IPv6 dump's IPv4-mapped
    // ones after them) for a table of this kind. Within one reading of the
    // tables in their order, the dump an earlier kind's size query took in
    // the snapshot's life is taken again: a reading dumps each family once,
    // and a kind never sees one dump twice, so each of its readings is fresh.
    template <class Each>
    void ForSockets(std::uint8_t family, Kind kind, bool mappedToo, Each each)
    {
        for (const DiagSocket& s : Take(family, kind).sockets)
            each(s);
        if (family == kAfInet && mappedToo)
            for (const DiagSocket& s : Take(kAfInet6, kind).sockets)
                each(s);
    }

    Dump& Take(std::uint8_t family, Kind kind)
    {
        Dump& d = family == kAfInet ? dump4_ : dump6_;
        const auto now = std::chrono::steady_clock::now();
        const bool reuse = reuse_ && (d.servedKinds & kind) == 0 && d.servedKinds != 0 &&
                           now - d.taken < kSnapshotLife && d.error == NO_ERROR;
        if (reuse) {
            d.servedKinds |= kind;
            return d;
        }
        d.sockets.clear();
        d.error = Win32FromErrno(diag_.Dump(family, d.sockets));
        d.taken = now;
        d.servedKinds = chain_ != 0 ? unsigned(kind) : 0;
        if (d.error != NO_ERROR) {
            error_ = d.error;
            d.sockets.clear();
        }
        return d;
    }

    // Closes the connection that the table holds at this moment with exactly
    // these addresses and ports. A TIME_WAIT remnant of an earlier one is no
    // connection: with only that left there is nothing to close.
    template <class StateOf, class Matches>
    std::uint32_t Close(StateOf stateOf, Matches matches)
    {
        const std::lock_guard lock(mutex_);
        Forget();
        std::vector<DiagSocket> sockets;
        if (std::uint32_t err = DumpBoth(sockets))
            return err;
        std::optional<DiagSocket> target;
        for (const DiagSocket& s : sockets) {
            if (matches(s) && stateOf(s) != MIB_TCP_STATE_TIME_WAIT) {
                target = s;
                break;
            }
        }
        if (!target)
            return ERROR_NOT_FOUND;
        if (int err = diag_.Destroy(*target))
            return Win32FromErrno(err);
        // The kernel acknowledged; the table must show it too before the
        // user is told nothing went wrong.
        sockets.clear();
        if (std::uint32_t err = DumpBoth(sockets))
            return err;
        for (const DiagSocket& s : sockets)
            if (s.cookie == target->cookie && s.family == target->family && s.src == target->src &&
                s.sport == target->sport)
                return ERROR_CAN_NOT_COMPLETE;
        return NO_ERROR;
    }

    std::uint32_t DumpBoth(std::vector<DiagSocket>& sockets)
    {
        for (std::uint8_t family : {kAfInet, kAfInet6})
            if (int err = diag_.Dump(family, sockets))
                return Win32FromErrno(err);
        return NO_ERROR;
    }

    void Forget()
    {
        basic4_.have = basic6_.have = owner4_.have = owner6_.have = false;
        dump4_.servedKinds = dump6_.servedKinds = 0;
        chain_ = 0;
    }

    std::mutex mutex_;
    SockDiag diag_;
    // One search per table: each is given its own sockets at every call, and
    // forgets the sockets it is no longer given.
    SocketOwners owners4_, owners6_;
    Dump dump4_, dump6_;
    bool reuse_ = false;    // this call may take the dumps of the reading it is part of
    unsigned chain_ = 0;    // the kind of the last size query, 0 after any other call
    std::uint32_t error_ = NO_ERROR;
    std::vector<std::uint32_t> inodes_, pids_;
    Snapshot<MIB_TCPROW> basic4_;
    Snapshot<MIB_TCP6ROW> basic6_;
    Snapshot<MIB_TCPROW_OWNER_PID> owner4_;
    Snapshot<MIB_TCP6ROW_OWNER_PID> owner6_;
};

}  // namespace

template <>
IpHelper& SystemInstance<IpHelper>()
{
    static LinuxIpHelper helper;
    return helper;
}

}  // namespace vardolin::platform
