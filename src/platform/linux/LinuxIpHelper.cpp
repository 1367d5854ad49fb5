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

// The table kinds: each keeps the rows its size query measured, and each
// family's dump may serve one query of every kind.
enum Kind : unsigned { kBasic4 = 1, kBasic6 = 2, kOwner4 = 4, kOwner6 = 8 };

// The TCP tables from the kernel's socket diagnostics: one dump per family,
// IPv4-mapped IPv6 sockets joining the IPv4 rows. The poll reads them on its
// own thread while a kick may come from the window's: one call at a time
// owns the netlink socket, the dumps and the snapshots.
class LinuxIpHelper final : public IpHelper {
public:
    std::uint32_t GetTcpTable(MIB_TCPTABLE* table, std::uint32_t* size, int order) override
    {
        return Answer<MIB_TCPROW>(basic4_, table, size, [&](std::vector<MIB_TCPROW>& rows) {
            for (const DiagSocket& s : Sockets(kAfInet, kBasic4, true))
                if (std::optional<MIB_TCPROW> r = ToTcpRow(s))
                    rows.push_back(*r);
            if (order != 0)
                SortTcpRows(rows);
        });
    }

    std::uint32_t GetTcp6Table(MIB_TCP6TABLE* table, std::uint32_t* size, int order) override
    {
        return Answer<MIB_TCP6ROW>(basic6_, table, size, [&](std::vector<MIB_TCP6ROW>& rows) {
            for (const DiagSocket& s : Sockets(kAfInet6, kBasic6, false))
                if (std::optional<MIB_TCP6ROW> r = ToTcp6Row(s))
                    rows.push_back(*r);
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
            return Answer<MIB_TCPROW_OWNER_PID>(owner4_, table, size, [&](auto& rows) {
                const std::vector<DiagSocket>& sockets = Sockets(kAfInet, kOwner4, true);
                const std::vector<std::uint32_t>& pids = Pids(sockets);
                for (std::size_t i = 0; i < sockets.size(); ++i)
                    if (std::optional<MIB_TCPROW> r = ToTcpRow(sockets[i]))
                        rows.push_back({r->dwState, r->dwLocalAddr, r->dwLocalPort, r->dwRemoteAddr, r->dwRemotePort,
                                        pids[i]});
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
            return Answer<MIB_TCP6ROW_OWNER_PID>(owner6_, table, size, [&](auto& rows) {
                const std::vector<DiagSocket>& sockets = Sockets(kAfInet6, kOwner6, false);
                const std::vector<std::uint32_t>& pids = Pids(sockets);
                std::vector<MIB_TCP6ROW> basic;
                std::vector<std::uint32_t> owners;
                for (std::size_t i = 0; i < sockets.size(); ++i)
                    if (std::optional<MIB_TCP6ROW> r = ToTcp6Row(sockets[i])) {
                        basic.push_back(*r);
                        owners.push_back(pids[i]);
                    }
                std::vector<std::size_t> at(basic.size());
                for (std::size_t i = 0; i < at.size(); ++i)
                    at[i] = i;
                if (order != 0)
                    std::sort(at.begin(), at.end(),
                              [&](std::size_t a, std::size_t b) { return Tcp6RowLess(basic[a], basic[b]); });
                for (std::size_t i : at) {
                    const MIB_TCP6ROW& r = basic[i];
                    rows.push_back({r.LocalAddr, r.dwLocalScopeId, r.dwLocalPort, r.RemoteAddr, r.dwRemoteScopeId,
                                    r.dwRemotePort, r.State, owners[i]});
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
    static constexpr auto kSnapshotLife = std::chrono::milliseconds(100);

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

    // The answer of a table call: the call right after a size query delivers
    // the table that query measured, one dump per reading instead of two.
    // Any later call reads afresh and reports a table that outgrew the buffer.
    template <class Row, class Build>
    std::uint32_t Answer(Snapshot<Row>& snap, void* table, std::uint32_t* size, Build build)
    {
        if (size == nullptr)
            return ERROR_INVALID_PARAMETER;
        const std::lock_guard lock(mutex_);
        const auto now = std::chrono::steady_clock::now();
        const bool fromQuery = snap.have && table != nullptr && now - snap.taken < kSnapshotLife;
        snap.have = false;
        if (!fromQuery) {
            snap.rows.clear();
            // A table call outside a reading of all tables (after its own
            // query) must not meet another kind's dump.
            query_ = table == nullptr;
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
            snap.taken = now;
        }
        return result;
    }

    // The sockets of family (and, with mappedToo, the IPv6 dump's IPv4-mapped
    // ones after them) for a table of this kind. The dump a size query of
    // another kind took within the snapshot's life is taken again: reading
    // all the tables of one moment dumps each family once, and a kind never
    // sees one dump twice, so each of its readings is fresh.
    const std::vector<DiagSocket>& Sockets(std::uint8_t family, Kind kind, bool mappedToo)
    {
        sockets_.clear();
        for (std::uint8_t f : {family, kAfInet6}) {
            if (f == kAfInet6 && f != family && !mappedToo)
                break;
            Dump& d = f == kAfInet ? dump4_ : dump6_;
            const auto now = std::chrono::steady_clock::now();
            const bool reuse = query_ && (d.servedKinds & kind) == 0 && d.servedKinds != 0 &&
                               now - d.taken < kSnapshotLife && d.error == NO_ERROR;
            if (reuse) {
                d.servedKinds |= kind;
            } else {
                d.sockets.clear();
                d.error = Win32FromErrno(diag_.Dump(f, d.sockets));
                d.taken = now;
                d.servedKinds = query_ ? unsigned(kind) : 0;
                if (d.error != NO_ERROR) {
                    error_ = d.error;
                    d.sockets.clear();
                }
            }
            sockets_.insert(sockets_.end(), d.sockets.begin(), d.sockets.end());
            if (f == kAfInet6)
                break;
        }
        return sockets_;
    }

    const std::vector<std::uint32_t>& Pids(const std::vector<DiagSocket>& sockets)
    {
        inodes_.resize(sockets.size());
        for (std::size_t i = 0; i < sockets.size(); ++i)
            inodes_[i] = sockets[i].inode;
        owners_.Owners(inodes_, pids_);
        return pids_;
    }

    // Closes the socket that matches: a live connection is preferred to a
    // TIME_WAIT remnant of an earlier one with the same addresses and ports.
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
            if (!matches(s))
                continue;
            if (stateOf(s) != MIB_TCP_STATE_TIME_WAIT) {
                target = s;
                break;
            }
            if (!target)
                target = s;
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
    }

    std::mutex mutex_;
    SockDiag diag_;
    SocketOwners owners_;
    Dump dump4_, dump6_;
    bool query_ = false;
    std::uint32_t error_ = NO_ERROR;
    std::vector<DiagSocket> sockets_;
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
