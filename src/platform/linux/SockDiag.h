#pragma once
// The kernel's socket diagnostics (NETLINK_SOCK_DIAG) as the TCP table needs
// them. The parsing and conversion functions are pure, so that tests and the
// fuzz target can feed them bytes; SockDiag owns the one netlink socket.
// This header names no system header, so it can be included from anywhere.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/TcpTable.h"
#include "platform/Win32Errors.h"

namespace vardolin::platform::sockdiag {

// Address families and message numbers of the kernel interface, as the
// kernel's ABI fixes them.
constexpr std::uint8_t kAfInet = 2;
constexpr std::uint8_t kAfInet6 = 10;
constexpr std::uint16_t kNlmsgError = 2;
constexpr std::uint16_t kNlmsgDone = 3;
constexpr std::uint16_t kSockDiagByFamily = 20;
constexpr std::uint16_t kSockDestroy = 21;
constexpr std::size_t kNlmsgHeaderSize = 16;
constexpr std::size_t kDiagMsgSize = 72;  // struct inet_diag_msg

// One socket of a dump, its identity exactly as the kernel gave it, so that
// it can be named again in a destroy request.
struct DiagSocket {
    std::uint8_t family = 0;
    std::uint8_t state = 0;               // Linux TCP state (TCP_ESTABLISHED = 1 ...)
    std::array<std::uint8_t, 2> sport{};  // network byte order
    std::array<std::uint8_t, 2> dport{};
    std::array<std::uint8_t, 16> src{};  // IPv4 uses the first four bytes
    std::array<std::uint8_t, 16> dst{};
    std::uint32_t ifindex = 0;
    std::array<std::uint32_t, 2> cookie{};
    std::uint32_t inode = 0;  // of the socket's file; 0 for a TIME_WAIT remnant
};

enum class ParseStatus {
    More,       // the dump goes on in the next buffer
    Done,       // NLMSG_DONE seen
    Error,      // NLMSG_ERROR seen; error holds the positive errno (0: an ack)
    Malformed,  // the buffer does not hold well-formed messages
};

struct ParseResult {
    ParseStatus status = ParseStatus::More;
    int error = 0;
};

// Parses one buffer received on the diagnostics socket. Messages of another
// sequence number are stale replies and skipped; sockets of the dump are
// appended to out. Never reads outside the buffer.
ParseResult ParseDiagReply(std::span<const std::uint8_t> buffer, std::uint32_t seq, std::vector<DiagSocket>& out);

// The connection state of a Linux TCP state, or nullopt for a state the
// table has no word for.
std::optional<TcpState> StateOf(std::uint8_t linuxState);

// The socket as a connection: an IPv4 one for IPv4 sockets and for IPv6
// sockets whose addresses are IPv4-mapped (::ffff:a.b.c.d, the remote one
// possibly unspecified), which carry IPv4 traffic; an IPv6 one when neither
// address is mapped, a link-local address with the socket's interface as
// its scope. Anything else, and unknown states, give nothing.
std::optional<Connection> ToConnection(const DiagSocket& s);

// The table orders (see TcpReading): SortV4 for IPv4 connections, SortV6 for
// IPv6 ones; both stable for connections of equal endpoints and state.
void SortV4(std::vector<Connection>& connections);
void SortV6(std::vector<Connection>& connections);
bool V6Less(const Connection& a, const Connection& b);

// The Win32 code for an errno of the diagnostics socket.
std::uint32_t Win32FromErrno(int err);

// Masks of Linux TCP states (bit n for state n) for a dump: every state, or
// only those a table of connections shows (established connections, and
// listeners, which tell the connections made to this computer). The kernel
// passes over sockets of other states without writing them out.
constexpr std::uint32_t kEveryState = ~0u;
constexpr std::uint32_t kListedStates = (1u << 1) | (1u << 10);  // TCP_ESTABLISHED, TCP_LISTEN

// The persistent diagnostics socket. Opened on first use, and again in a
// forked child, whose requests must not mix with the parent's.
class SockDiag {
public:
    SockDiag() = default;
    ~SockDiag();
    SockDiag(const SockDiag&) = delete;
    SockDiag& operator=(const SockDiag&) = delete;

    // The TCP sockets of one family (kAfInet or kAfInet6) in the states of
    // the mask, appended to out; 0 or an errno. The kernel hands a dump over
    // in pieces of at most 32 KiB, whatever the reader's buffer: the buffer
    // holds one piece.
    int Dump(std::uint8_t family, std::vector<DiagSocket>& out, std::uint32_t states = kEveryState);
    // SOCK_DESTROY for one socket of a dump; 0 once the kernel acknowledged
    // it, else an errno.
    int Destroy(const DiagSocket& s);

private:
    int Open();
    void Close();
    int Send(const void* data, std::size_t len);
    int Receive(std::uint32_t seq, std::vector<DiagSocket>* out);

    int fd_ = -1;
    int owner_ = 0;  // the process that opened fd_
    std::uint32_t seq_ = 0;
    std::vector<std::uint8_t> buffer_;
};

}  // namespace vardolin::platform::sockdiag
