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

#include "platform/IpHelper.h"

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
    std::uint8_t state = 0;  // Linux TCP state (TCP_ESTABLISHED = 1 ...)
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

// The MIB_TCP_STATE number of a Linux TCP state, or 0 for a state the table
// has no number for.
std::uint32_t WinTcpState(std::uint8_t linuxState);

// The socket as a row of the IPv4 table: IPv4 sockets, and IPv6 sockets whose
// local address is IPv4-mapped (::ffff:a.b.c.d), which carry IPv4 traffic.
// Pure IPv6 sockets and unknown states give nothing.
std::optional<MIB_TCPROW> ToTcpRow(const DiagSocket& s);

// The socket as a row of the IPv6 table: IPv6 sockets whose addresses are
// not IPv4-mapped (those are the IPv4 table's). A link-local address gets
// the socket's interface as its scope.
std::optional<MIB_TCP6ROW> ToTcp6Row(const DiagSocket& s);

// The IPv6 table's order: local address bytes, local scope, local port,
// remote address bytes, remote scope, remote port, then the state.
void SortTcp6Rows(std::vector<MIB_TCP6ROW>& rows);
bool Tcp6RowLess(const MIB_TCP6ROW& a, const MIB_TCP6ROW& b);

// The Windows table order: local address, local port, remote address, remote
// port, each compared as a number; the state breaks the remaining ties.
void SortTcpRows(std::vector<MIB_TCPROW>& rows);

// GetTcpTable's answer for these rows and this buffer.
std::uint32_t FillTcpTable(std::span<const MIB_TCPROW> rows, MIB_TCPTABLE* table, std::uint32_t* size);
// The same answer for a table of any row type.
template <class Row>
std::uint32_t FillTable(std::span<const Row> rows, void* table, std::uint32_t* size);
extern template std::uint32_t FillTable(std::span<const MIB_TCPROW>, void*, std::uint32_t*);
extern template std::uint32_t FillTable(std::span<const MIB_TCP6ROW>, void*, std::uint32_t*);
extern template std::uint32_t FillTable(std::span<const MIB_TCPROW_OWNER_PID>, void*, std::uint32_t*);
extern template std::uint32_t FillTable(std::span<const MIB_TCP6ROW_OWNER_PID>, void*, std::uint32_t*);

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
