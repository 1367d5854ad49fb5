#include <cstring>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/TcpTable.h"
#include "platform/linux/SockDiag.h"
#include "platform/linux/SocketOwners.h"

namespace vardolin::platform {
namespace {

using namespace sockdiag;

Result Failure(int err) { return Result::Failed(Win32FromErrno(err), std::strerror(err)); }

// The TCP table from the kernel's socket diagnostics: one dump of both
// families a reading (one a family on a kernel without that request),
// IPv4-mapped IPv6 sockets joining the IPv4 connections. A reading asks
// the kernel only for the states the grid shows: established connections,
// the rows, and listeners, which tell the connections made to this computer
// (the incoming-only mode). The closing states and TIME_WAIT remnants, as
// many as the connections on a busy server, are passed over by the kernel
// unwritten. A close still looks through every state: the row's connection
// may have begun to close since the poll. The poll reads on its own thread
// while a kick may come from the window's: one call at a time owns the
// netlink socket and the dumps.
class LinuxTcpTable final : public TcpTable {
public:
    void Read(TcpReading& reading, bool owners) override
    {
        const std::lock_guard lock(mutex_);
        reading.v4.clear();
        reading.v6.clear();
        inodes4_.clear();
        inodes6_.clear();
        sockets4_.clear();
        sockets6_.clear();
        const auto [err4, err6] = DumpFamilies(kListedStates, sockets4_, sockets6_);
        // The IPv4 connections include the IPv6 dump's mapped ones.
        reading.v4Result = err4 != 0 ? Failure(err4) : err6 != 0 ? Failure(err6) : Result::Ok();
        reading.v6Result = err6 != 0 ? Failure(err6) : Result::Ok();
        if (reading.v4Result.ok())
            reading.v4.reserve(sockets4_.size());
        auto take = [&](const DiagSocket& s) {
            const std::optional<Connection> c = ToConnection(s);
            if (!c)
                return;
            const bool v4 = c->family == AddressFamily::IPv4;
            if (!(v4 ? reading.v4Result : reading.v6Result).ok())
                return;
            (v4 ? reading.v4 : reading.v6).push_back(*c);
            (v4 ? inodes4_ : inodes6_).push_back(s.inode);
        };
        for (const DiagSocket& s : sockets4_)
            take(s);
        for (const DiagSocket& s : sockets6_)
            take(s);
        if (owners) {
            // One search per family: each is given its own sockets at every
            // reading, and forgets the sockets it is no longer given.
            owners4_.Owners(inodes4_, pids_);
            for (std::size_t i = 0; i < reading.v4.size(); ++i)
                reading.v4[i].pid = pids_[i];
            owners6_.Owners(inodes6_, pids_);
            for (std::size_t i = 0; i < reading.v6.size(); ++i)
                reading.v6[i].pid = pids_[i];
        }
        SortV4(reading.v4);
        SortV6(reading.v6);
    }

    // Closes the connection that the table holds at this moment with exactly
    // these endpoints. A TIME_WAIT remnant of an earlier one is no
    // connection: with only that left there is nothing to close.
    Result Close(const Connection& connection) override
    {
        const std::lock_guard lock(mutex_);
        std::vector<DiagSocket> sockets;
        if (int err = DumpBoth(sockets))
            return Failure(err);
        std::optional<DiagSocket> target;
        for (const DiagSocket& s : sockets) {
            const std::optional<Connection> c = ToConnection(s);
            if (c && c->SameEndpoints(connection) && c->state != TcpState::TimeWait) {
                target = s;
                break;
            }
        }
        if (!target)
            return Result::Failed(ERROR_NOT_FOUND);
        if (int err = diag_.Destroy(*target))
            return Failure(err);
        // The kernel acknowledged; the table must show it too before the
        // user is told nothing went wrong.
        sockets.clear();
        if (int err = DumpBoth(sockets))
            return Failure(err);
        for (const DiagSocket& s : sockets)
            if (s.cookie == target->cookie && s.family == target->family && s.src == target->src &&
                s.sport == target->sport)
                return Result::Failed(ERROR_CAN_NOT_COMPLETE);
        return Result::Ok();
    }

private:
    FamilyErrors DumpFamilies(std::uint32_t states, std::vector<DiagSocket>& v4, std::vector<DiagSocket>& v6)
    {
        return sockdiag::DumpFamilies([this](std::uint8_t family, std::vector<DiagSocket>& out,
                                             std::uint32_t mask) { return diag_.Dump(family, out, mask); },
                                      onePass_, states, v4, v6);
    }

    int DumpBoth(std::vector<DiagSocket>& sockets)
    {
        const FamilyErrors errors = DumpFamilies(kEveryState, sockets, sockets);
        return errors.v4 != 0 ? errors.v4 : errors.v6;
    }

    std::mutex mutex_;
    SockDiag diag_;
    bool onePass_ = true;  // the kernel answers the request for both families
    SocketOwners owners4_, owners6_;
    // Kept from reading to reading, so that a large table is not allocated
    // anew every few seconds.
    std::vector<DiagSocket> sockets4_, sockets6_;
    std::vector<std::uint32_t> inodes4_, inodes6_, pids_;
};

}  // namespace

template <>
TcpTable& SystemInstance<TcpTable>()
{
    static LinuxTcpTable table;
    return table;
}

}  // namespace vardolin::platform
