#include <chrono>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/IpHelper.h"
#include "platform/linux/SockDiag.h"

namespace vardolin::platform {
namespace {

using namespace sockdiag;

bool SameConnection(const MIB_TCPROW& a, const MIB_TCPROW& b)
{
    return a.dwLocalAddr == b.dwLocalAddr && std::uint16_t(a.dwLocalPort) == std::uint16_t(b.dwLocalPort) &&
           a.dwRemoteAddr == b.dwRemoteAddr && std::uint16_t(a.dwRemotePort) == std::uint16_t(b.dwRemotePort);
}

// The IPv4 TCP table from the kernel's socket diagnostics: one dump per
// family, IPv4-mapped IPv6 sockets joining the IPv4 rows. The poll reads it
// on its own thread while a kick may come from the window's: one call at a
// time owns the netlink socket and the snapshot.
class LinuxIpHelper final : public IpHelper {
public:
    std::uint32_t GetTcpTable(MIB_TCPTABLE* table, std::uint32_t* size, int order) override
    {
        if (size == nullptr)
            return ERROR_INVALID_PARAMETER;
        const std::lock_guard lock(mutex_);
        // The call right after a size query delivers the table that query
        // measured: one dump per reading instead of two. Any later call reads
        // afresh and reports a table that outgrew the buffer.
        const bool fromQuery =
            haveSnapshot_ && table != nullptr && std::chrono::steady_clock::now() - taken_ < kSnapshotLife;
        haveSnapshot_ = false;
        if (!fromQuery) {
            rows_.clear();
            if (std::uint32_t err = ReadRows(rows_, nullptr))
                return err;
        }
        if (table != nullptr && order != 0)
            SortTcpRows(rows_);
        const std::uint32_t result = FillTcpTable(rows_, table, size);
        if (result == ERROR_INSUFFICIENT_BUFFER && table == nullptr) {
            haveSnapshot_ = true;
            taken_ = std::chrono::steady_clock::now();
        }
        return result;
    }

    std::uint32_t SetTcpEntry(const MIB_TCPROW& row) override
    {
        const std::lock_guard lock(mutex_);
        haveSnapshot_ = false;
        if (row.dwState != MIB_TCP_STATE_DELETE_TCB)
            return ERROR_INVALID_PARAMETER;  // Linux lets no one set a connection's state
        std::vector<MIB_TCPROW> rows;
        std::vector<DiagSocket> sockets;
        if (std::uint32_t err = ReadRows(rows, &sockets))
            return err;
        const std::optional<DiagSocket> target = Find(row, rows, sockets);
        if (!target)
            return ERROR_NOT_FOUND;
        if (int err = diag_.Destroy(*target))
            return Win32FromErrno(err);
        // The kernel acknowledged; the table must show it too before the
        // user is told nothing went wrong.
        rows.clear();
        sockets.clear();
        if (std::uint32_t err = ReadRows(rows, &sockets))
            return err;
        for (const DiagSocket& s : sockets)
            if (s.cookie == target->cookie && s.family == target->family && s.src == target->src &&
                s.sport == target->sport)
                return ERROR_CAN_NOT_COMPLETE;
        return NO_ERROR;
    }

private:
    static constexpr auto kSnapshotLife = std::chrono::milliseconds(100);

    // Rows of both dumps; sockets (when asked) holds the socket of each row
    // at the same index.
    std::uint32_t ReadRows(std::vector<MIB_TCPROW>& rows, std::vector<DiagSocket>* sockets)
    {
        for (std::uint8_t family : {kAfInet, kAfInet6}) {
            dump_.clear();
            if (int err = diag_.Dump(family, dump_))
                return Win32FromErrno(err);
            for (const DiagSocket& s : dump_) {
                if (std::optional<MIB_TCPROW> r = ToTcpRow(s)) {
                    rows.push_back(*r);
                    if (sockets)
                        sockets->push_back(s);
                }
            }
        }
        return NO_ERROR;
    }

    // A live connection is preferred to a TIME_WAIT remnant of an earlier one
    // with the same addresses and ports.
    static std::optional<DiagSocket> Find(const MIB_TCPROW& wanted, const std::vector<MIB_TCPROW>& rows,
                                          const std::vector<DiagSocket>& sockets)
    {
        std::optional<DiagSocket> found;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            if (!SameConnection(rows[i], wanted))
                continue;
            if (rows[i].dwState != MIB_TCP_STATE_TIME_WAIT)
                return sockets[i];
            if (!found)
                found = sockets[i];
        }
        return found;
    }

    std::mutex mutex_;
    SockDiag diag_;
    std::vector<DiagSocket> dump_;
    std::vector<MIB_TCPROW> rows_;
    bool haveSnapshot_ = false;
    std::chrono::steady_clock::time_point taken_;
};

}  // namespace

template <>
IpHelper& SystemInstance<IpHelper>()
{
    static LinuxIpHelper helper;
    return helper;
}

}  // namespace vardolin::platform
