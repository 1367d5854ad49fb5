#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "platform/Seam.h"
#include "platform/Win32Errors.h"

namespace vardolin::platform {

// Connection states of the TCP table, with their Win32 numbers.
enum MIB_TCP_STATE : std::uint32_t {
    MIB_TCP_STATE_CLOSED = 1,
    MIB_TCP_STATE_LISTEN = 2,
    MIB_TCP_STATE_SYN_SENT = 3,
    MIB_TCP_STATE_SYN_RCVD = 4,
    MIB_TCP_STATE_ESTAB = 5,
    MIB_TCP_STATE_FIN_WAIT1 = 6,
    MIB_TCP_STATE_FIN_WAIT2 = 7,
    MIB_TCP_STATE_CLOSE_WAIT = 8,
    MIB_TCP_STATE_CLOSING = 9,
    MIB_TCP_STATE_LAST_ACK = 10,
    MIB_TCP_STATE_TIME_WAIT = 11,
    MIB_TCP_STATE_DELETE_TCB = 12,  // only for SetTcpEntry: close the connection
};

// One IPv4 connection. Addresses are in network byte order; a port is the low
// 16 bits of its field, also in network byte order.
struct MIB_TCPROW {
    std::uint32_t dwState;
    std::uint32_t dwLocalAddr;
    std::uint32_t dwLocalPort;
    std::uint32_t dwRemoteAddr;
    std::uint32_t dwRemotePort;
};
static_assert(sizeof(MIB_TCPROW) == 20);

// One IPv6 connection (Windows' MIB_TCP6ROW). Addresses are the 16 bytes in
// network order; a scope id is the interface of a link-local address, 0 for
// any other; ports as in MIB_TCPROW. IPv4 traffic of a dual-stack socket is
// in the IPv4 table, never here.
struct MIB_TCP6ROW {
    std::uint32_t State;
    std::array<std::uint8_t, 16> LocalAddr;
    std::uint32_t dwLocalScopeId;
    std::uint32_t dwLocalPort;
    std::array<std::uint8_t, 16> RemoteAddr;
    std::uint32_t dwRemoteScopeId;
    std::uint32_t dwRemotePort;
};
static_assert(sizeof(MIB_TCP6ROW) == 52);

// The rows of GetExtendedTcpTable's TCP_TABLE_OWNER_PID_ALL class: each
// connection with the process that holds its socket (0: not known, or a
// process this program may not look at).
struct MIB_TCPROW_OWNER_PID {
    std::uint32_t dwState;
    std::uint32_t dwLocalAddr;
    std::uint32_t dwLocalPort;
    std::uint32_t dwRemoteAddr;
    std::uint32_t dwRemotePort;
    std::uint32_t dwOwningPid;
};
static_assert(sizeof(MIB_TCPROW_OWNER_PID) == 24);

struct MIB_TCP6ROW_OWNER_PID {
    std::array<std::uint8_t, 16> ucLocalAddr;
    std::uint32_t dwLocalScopeId;
    std::uint32_t dwLocalPort;
    std::array<std::uint8_t, 16> ucRemoteAddr;
    std::uint32_t dwRemoteScopeId;
    std::uint32_t dwRemotePort;
    std::uint32_t dwState;
    std::uint32_t dwOwningPid;
};
static_assert(sizeof(MIB_TCP6ROW_OWNER_PID) == 56);

// A table as the IP helper writes it: a 32-bit count, then that many rows.
template <class Row>
struct MIB_TABLE_OF {
    std::uint32_t dwNumEntries;
    Row table[1];
};
using MIB_TCPTABLE = MIB_TABLE_OF<MIB_TCPROW>;
using MIB_TCP6TABLE = MIB_TABLE_OF<MIB_TCP6ROW>;
using MIB_TCPTABLE_OWNER_PID = MIB_TABLE_OF<MIB_TCPROW_OWNER_PID>;
using MIB_TCP6TABLE_OWNER_PID = MIB_TABLE_OF<MIB_TCP6ROW_OWNER_PID>;

// The address families and the one table class GetExtendedTcpTable serves.
constexpr std::uint32_t AF_INET_VALUE = 2;
constexpr std::uint32_t AF_INET6_VALUE = 23;  // Windows' number, not Linux's 10
enum TCP_TABLE_CLASS : std::uint32_t {
    TCP_TABLE_OWNER_PID_ALL = 5,
};

// Bytes a table of n rows needs; an empty table still needs room for its count.
template <class Row = MIB_TCPROW>
constexpr std::uint32_t TableSize(std::uint32_t rows)
{
    return std::uint32_t(offsetof(MIB_TABLE_OF<Row>, table) + rows * sizeof(Row));
}
constexpr std::uint32_t TcpTableSize(std::uint32_t rows) { return TableSize<MIB_TCPROW>(rows); }

// A table buffer of the size a size query asked for, aligned for the rows.
template <class Row>
class TableBuffer {
public:
    // Only the count is cleared: the rows are written before they are read,
    // and a large table's buffer is not worth zeroing on every poll.
    explicit TableBuffer(std::uint32_t size)
        : size_(size), words_(std::make_unique_for_overwrite<std::uint32_t[]>((std::size_t(size) + 3) / 4 + 1))
    {
        words_[0] = 0;
    }
    MIB_TABLE_OF<Row>* Table() { return reinterpret_cast<MIB_TABLE_OF<Row>*>(words_.get()); }
    std::uint32_t Size() const { return size_; }
    // The rows the last call wrote, never more than the buffer holds.
    std::span<const Row> Rows() const
    {
        if (size_ < TableSize<Row>(0))
            return {};
        const std::uint32_t fit = (size_ - TableSize<Row>(0)) / sizeof(Row);
        const std::uint32_t n = words_[0] < fit ? words_[0] : fit;
        return {reinterpret_cast<const Row*>(words_.get() + 1), n};
    }

private:
    std::uint32_t size_;
    std::unique_ptr<std::uint32_t[]> words_;
};
using TcpTableBuffer = TableBuffer<MIB_TCPROW>;
using Tcp6TableBuffer = TableBuffer<MIB_TCP6ROW>;

// The IP helper functions the program links: the TCP connection tables of
// both address families, the owning processes, and closing one connection.
class IpHelper {
public:
    virtual ~IpHelper() = default;
    // Writes the table into table when *size is big enough (NO_ERROR); else
    // answers ERROR_INSUFFICIENT_BUFFER with *size set to the bytes needed.
    // table may be null with *size 0, the size query. A true order sorts the
    // rows by local address, local port, remote address, remote port.
    virtual std::uint32_t GetTcpTable(MIB_TCPTABLE* table, std::uint32_t* size, int order) = 0;
    // With dwState MIB_TCP_STATE_DELETE_TCB closes the connection of the
    // row's four addresses and ports; NO_ERROR only once it is gone.
    virtual std::uint32_t SetTcpEntry(const MIB_TCPROW& row) = 0;

    // The IPv6 table, answered as GetTcpTable answers (size query, ERROR_
    // INSUFFICIENT_BUFFER, the same order by address bytes, scope and port).
    virtual std::uint32_t GetTcp6Table(MIB_TCP6TABLE* table, std::uint32_t* size, int order) = 0;
    // Closes one IPv6 connection: State MIB_TCP_STATE_DELETE_TCB and the
    // row's addresses, scopes and ports; results as SetTcpEntry. (Windows
    // has no such call; the Linux kernel closes both families alike.)
    virtual std::uint32_t SetTcp6Entry(const MIB_TCP6ROW& row) = 0;
    // TCP_TABLE_OWNER_PID_ALL of af (AF_INET_VALUE: a MIB_TCPTABLE_OWNER_PID,
    // AF_INET6_VALUE: a MIB_TCP6TABLE_OWNER_PID), answered as GetTcpTable
    // answers; another class or family is ERROR_INVALID_PARAMETER. Finding
    // the owners takes bounded work per call: an owner not found yet reads 0
    // and is found by a later call.
    virtual std::uint32_t GetExtendedTcpTable(void* table, std::uint32_t* size, int order, std::uint32_t af,
                                              TCP_TABLE_CLASS tableClass) = 0;
};

template <>
IpHelper& SystemInstance<IpHelper>();

}  // namespace vardolin::platform
