#pragma once
// The machine's TCP connections: one reading of the table and the close of
// one connection. A connection is told by its family and its two endpoints
// as numbers; the program's texts for them (dotted addresses, port names)
// are made by the engine from these.
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/Result.h"
#include "platform/Seam.h"

namespace vardolin::platform {

enum class AddressFamily : std::uint8_t { IPv4 = 4, IPv6 = 6 };

// A connection's state. The numbers are the ones the program has always
// logged and sent on the service's wire.
enum class TcpState : std::uint8_t {
    Closed = 1,
    Listen = 2,
    SynSent = 3,
    SynReceived = 4,
    Established = 5,
    FinWait1 = 6,
    FinWait2 = 7,
    CloseWait = 8,
    Closing = 9,
    LastAck = 10,
    TimeWait = 11,
};

// An address in network order: IPv4 in the first four bytes (the rest 0),
// IPv6 in all sixteen.
using AddressBytes = std::array<std::uint8_t, 16>;

struct Endpoint {
    AddressBytes address{};
    std::uint16_t port = 0;   // host order
    std::uint32_t scope = 0;  // the interface of a link-local IPv6 address, else 0
    bool operator==(const Endpoint&) const = default;
    // The IPv4 address as the four bytes read in memory order (network
    // order), the form the table's keys keep.
    std::uint32_t V4() const
    {
        return std::uint32_t(address[0]) | std::uint32_t(address[1]) << 8 | std::uint32_t(address[2]) << 16 |
               std::uint32_t(address[3]) << 24;
    }
    bool Unspecified() const { return address == AddressBytes{}; }
};

struct Connection {
    AddressFamily family = AddressFamily::IPv4;
    TcpState state = TcpState::Closed;
    Endpoint local, remote;
    // The process that holds the socket; 0 when not asked for, not found
    // (yet), or a process this program may not look at.
    std::uint32_t pid = 0;

    // The same connection: family and both endpoints (state and owner may
    // have moved on).
    bool SameEndpoints(const Connection& o) const
    {
        return family == o.family && local == o.local && remote == o.remote;
    }
};

// One reading of both families. IPv4 holds the IPv4 sockets and the IPv6
// sockets that carry IPv4 traffic (IPv4-mapped addresses), ordered by local
// address, local port, remote address, remote port as numbers, then state;
// IPv6 the others, ordered by address bytes, scope and port the same way. A
// family that could not be read has no connections and says why.
struct TcpReading {
    std::vector<Connection> v4, v6;
    Result v4Result, v6Result;
};

class TcpTable {
public:
    virtual ~TcpTable() = default;
    // Reads the table into reading, reusing its vectors. With owners, each
    // connection's pid where it can be found: finding them takes bounded
    // work per reading, so an owner not found yet is found by a later one.
    // A reading may leave out the connections in states the grid never
    // shows: all but listening and established.
    virtual void Read(TcpReading& reading, bool owners) = 0;
    // Closes the connection with exactly these endpoints. Ok only once the
    // table no longer holds it; 1168 when there is no such connection, 5
    // without the right, 50 where the system cannot close connections.
    virtual Result Close(const Connection& connection) = 0;
};

template <>
TcpTable& SystemInstance<TcpTable>();

// An IPv4 endpoint of an address in network order (as Endpoint::V4 gives it).
inline Endpoint V4Endpoint(std::uint32_t address, std::uint16_t port)
{
    Endpoint e;
    for (int i = 0; i < 4; ++i)
        e.address[std::size_t(i)] = std::uint8_t(address >> (8 * i));
    e.port = port;
    return e;
}

}  // namespace vardolin::platform
