#pragma once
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

// The table as GetTcpTable writes it: a 32-bit count, then that many rows.
struct MIB_TCPTABLE {
    std::uint32_t dwNumEntries;
    MIB_TCPROW table[1];
};

// Bytes a table of n rows needs; an empty table still needs room for its count.
constexpr std::uint32_t TcpTableSize(std::uint32_t rows)
{
    return std::uint32_t(offsetof(MIB_TCPTABLE, table) + rows * sizeof(MIB_TCPROW));
}

// A table buffer of the size a size query asked for, aligned for the rows.
class TcpTableBuffer {
public:
    // Only the count is cleared: the rows are written before they are read,
    // and a large table's buffer is not worth zeroing on every poll.
    explicit TcpTableBuffer(std::uint32_t size)
        : size_(size), words_(std::make_unique_for_overwrite<std::uint32_t[]>((std::size_t(size) + 3) / 4 + 1))
    {
        words_[0] = 0;
    }
    MIB_TCPTABLE* Table() { return reinterpret_cast<MIB_TCPTABLE*>(words_.get()); }
    std::uint32_t Size() const { return size_; }
    // The rows the last call wrote, never more than the buffer holds.
    std::span<const MIB_TCPROW> Rows() const
    {
        if (size_ < TcpTableSize(0))
            return {};
        const std::uint32_t fit = (size_ - TcpTableSize(0)) / sizeof(MIB_TCPROW);
        const std::uint32_t n = words_[0] < fit ? words_[0] : fit;
        return {reinterpret_cast<const MIB_TCPROW*>(words_.get() + 1), n};
    }

private:
    std::uint32_t size_;
    std::unique_ptr<std::uint32_t[]> words_;
};

// The IP helper functions the program links: the IPv4 TCP connection table
// and closing one connection.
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
};

template <>
IpHelper& SystemInstance<IpHelper>();

}  // namespace vardolin::platform
