#include "platform/linux/SockDiag.h"

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <tuple>
#include <utility>

namespace vardolin::platform::sockdiag {

// The parser works with its own constants and byte offsets instead of these structs, so a size or
// number that disagrees with the system headers has to stop the build.
static_assert(sizeof(nlmsghdr) == kNlmsgHeaderSize);
static_assert(sizeof(inet_diag_msg) == kDiagMsgSize);
static_assert(AF_INET == kAfInet && AF_INET6 == kAfInet6);
static_assert(NLMSG_ERROR == kNlmsgError && NLMSG_DONE == kNlmsgDone);
static_assert(SOCK_DIAG_BY_FAMILY == kSockDiagByFamily && SOCK_DESTROY == kSockDestroy);

namespace {

// Rounds up to a multiple of four, the netlink message alignment: 17 gives 20, and 20 stays 20.
constexpr std::size_t Align4(std::size_t n) { return (n + 3) & ~std::size_t(3); }

// Copies the bytes because a field inside a byte buffer need not be aligned for T, and reading it
// through a cast pointer would be undefined.
template <class T>
T Load(const std::uint8_t* p)
{
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Tells ::ffff:a.b.c.d, an IPv4 address in IPv6 form, by its first 12 bytes; the IPv4 address
// itself is in the last four.
bool IsMapped(const std::array<std::uint8_t, 16>& a)
{
    static constexpr std::uint8_t prefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    return std::memcmp(a.data(), prefix, sizeof prefix) == 0;
}

bool IsZero(const std::array<std::uint8_t, 16>& a)
{
    return std::all_of(a.begin(), a.end(), [](std::uint8_t b) { return b == 0; });
}

std::uint32_t Port(const std::array<std::uint8_t, 2>& p) { return Load<std::uint16_t>(p.data()); }
std::uint32_t HostPort(std::uint32_t net) { return ntohs(std::uint16_t(net)); }

// The first limit bounds one wait for a datagram, the second a whole reply. The deadline is tested
// before each wait, so one Receive can last about 12 seconds.
constexpr auto kReceiveTimeout = std::chrono::seconds(2);
constexpr auto kDumpDeadline = std::chrono::seconds(10);
// The kernel writes a dump in pieces of at most 32 KiB, one per read, and
// sizes them by the largest read asked so far: a buffer of at least that
// takes the fewest reads (200,000 sockets took 769 with 64 KiB, 1 MiB and
// 8 MiB alike, and with a larger socket receive buffer too).
constexpr std::size_t kBufferSize = 64 * 1024;

struct DiagRequest {
    nlmsghdr header;
    inet_diag_req_v2 request;
};

}  // namespace

ParseResult ParseDiagReply(std::span<const std::uint8_t> buffer, std::uint32_t seq, std::vector<DiagSocket>& out)
{
    std::size_t at = 0;
    while (buffer.size() - at >= kNlmsgHeaderSize) {
        const std::uint8_t* m = buffer.data() + at;
        const auto len = Load<std::uint32_t>(m);
        const auto type = Load<std::uint16_t>(m + 4);
        const auto msgSeq = Load<std::uint32_t>(m + 8);
        if (len < kNlmsgHeaderSize || len > buffer.size() - at)
            return {ParseStatus::Malformed, 0};
        const std::uint8_t* payload = m + kNlmsgHeaderSize;
        const std::size_t payloadLen = len - kNlmsgHeaderSize;
        at += std::min(Align4(len), buffer.size() - at);
        if (msgSeq != seq)
            continue;
        switch (type) {
        case kNlmsgDone:
            // A dump cut short reports its errno here (for example when the
            // kernel ran out of memory half-way).
            if (payloadLen >= 4 && Load<std::int32_t>(payload) < 0) {
                const auto err = Load<std::int32_t>(payload);
                if (err == INT32_MIN)
                    return {ParseStatus::Malformed, 0};  // no errno has that number
                return {ParseStatus::Error, -err};
            }
            return {ParseStatus::Done, 0};
        case kNlmsgError: {
            if (payloadLen < 4)
                return {ParseStatus::Malformed, 0};
            const auto err = Load<std::int32_t>(payload);
            if (err > 0 || err == INT32_MIN)
                return {ParseStatus::Malformed, 0};
            return {ParseStatus::Error, -err};
        }
        case kSockDiagByFamily: {
            if (payloadLen < kDiagMsgSize)
                return {ParseStatus::Malformed, 0};
            DiagSocket s;
            s.family = payload[0];
            s.state = payload[1];
            if (s.family != kAfInet && s.family != kAfInet6)
                return {ParseStatus::Malformed, 0};
            std::memcpy(s.sport.data(), payload + 4, 2);
            std::memcpy(s.dport.data(), payload + 6, 2);
            std::memcpy(s.src.data(), payload + 8, 16);
            std::memcpy(s.dst.data(), payload + 24, 16);
            s.ifindex = Load<std::uint32_t>(payload + 40);
            s.cookie[0] = Load<std::uint32_t>(payload + 44);
            s.cookie[1] = Load<std::uint32_t>(payload + 48);
            s.inode = Load<std::uint32_t>(payload + 68);
            out.push_back(s);
            break;
        }
        default: break;  // NLMSG_NOOP and anything newer: nothing for the table
        }
    }
    if (at != buffer.size())
        return {ParseStatus::Malformed, 0};
    return {ParseStatus::More, 0};
}

std::optional<TcpState> StateOf(std::uint8_t linuxState)
{
    switch (linuxState) {
    case 1: return TcpState::Established;   // TCP_ESTABLISHED
    case 2: return TcpState::SynSent;       // TCP_SYN_SENT
    case 3: return TcpState::SynReceived;   // TCP_SYN_RECV
    case 4: return TcpState::FinWait1;      // TCP_FIN_WAIT1
    case 5: return TcpState::FinWait2;      // TCP_FIN_WAIT2
    case 6: return TcpState::TimeWait;      // TCP_TIME_WAIT
    case 7: return TcpState::Closed;        // TCP_CLOSE
    case 8: return TcpState::CloseWait;     // TCP_CLOSE_WAIT
    case 9: return TcpState::LastAck;       // TCP_LAST_ACK
    case 10: return TcpState::Listen;       // TCP_LISTEN
    case 11: return TcpState::Closing;      // TCP_CLOSING
    case 12: return TcpState::SynReceived;  // TCP_NEW_SYN_RECV, a half-open request
    default: return std::nullopt;
    }
}

std::optional<Connection> ToConnection(const DiagSocket& s)
{
    const std::optional<TcpState> state = StateOf(s.state);
    if (!state)
        return std::nullopt;
    Connection c;
    c.state = *state;
    c.local.port = std::uint16_t(HostPort(Port(s.sport)));
    c.remote.port = std::uint16_t(HostPort(Port(s.dport)));
    if (s.family == kAfInet) {
        std::memcpy(c.local.address.data(), s.src.data(), 4);
        std::memcpy(c.remote.address.data(), s.dst.data(), 4);
        return c;
    }
    if (s.family != kAfInet6)
        return std::nullopt;
    if (IsMapped(s.src)) {
        if (!IsMapped(s.dst) && !IsZero(s.dst))
            return std::nullopt;
        std::memcpy(c.local.address.data(), s.src.data() + 12, 4);
        if (!IsZero(s.dst))
            std::memcpy(c.remote.address.data(), s.dst.data() + 12, 4);
        return c;
    }
    if (IsMapped(s.dst))
        return std::nullopt;
    auto linkLocal = [](const std::array<std::uint8_t, 16>& a) { return a[0] == 0xFE && (a[1] & 0xC0) == 0x80; };
    c.family = AddressFamily::IPv6;
    c.local.address = s.src;
    c.local.scope = linkLocal(s.src) ? s.ifindex : 0;
    c.remote.address = s.dst;
    c.remote.scope = linkLocal(s.dst) ? s.ifindex : 0;
    return c;
}

bool V6Less(const Connection& a, const Connection& b)
{
    if (int c = std::memcmp(a.local.address.data(), b.local.address.data(), 16))
        return c < 0;
    const auto ta = std::tuple(a.local.scope, a.local.port);
    const auto tb = std::tuple(b.local.scope, b.local.port);
    if (ta != tb)
        return ta < tb;
    if (int c = std::memcmp(a.remote.address.data(), b.remote.address.data(), 16))
        return c < 0;
    return std::tuple(a.remote.scope, a.remote.port, a.state) < std::tuple(b.remote.scope, b.remote.port, b.state);
}

namespace {

// The sorts below order keys that hold a connection's whole order and, in
// the bytes that take no pass, its index: the connections are then moved
// into the keys' order. Past that many connections the index does not fit
// and a comparison sort serves.
constexpr std::size_t kIndexedRows = std::size_t(1) << 24;

// Moves connections into the order of the indexes.
template <class Index>
void Permute(std::vector<Connection>& connections, std::size_t n, Index indexAt)
{
    thread_local std::vector<Connection> moved;
    moved.resize(n);
    for (std::size_t i = 0; i < n; ++i)
        moved[i] = connections[indexAt(i)];
    connections.swap(moved);
}

}  // namespace

void SortV6(std::vector<Connection>& rows)
{
    // Each connection's order as one key of bytes, most significant first,
    // sorted from the last byte up by the bytes that differ between
    // connections (at a busy server mostly the ports), each pass stable.
    constexpr std::size_t kKey = 48;  // 16 + 4 + 2 + 16 + 4 + 2 + 1, then the index
    constexpr std::size_t kOrderBytes = 45;
    using Key = std::array<std::uint8_t, kKey>;
    if (rows.size() < 2)
        return;
    if (rows.size() >= kIndexedRows) {
        std::stable_sort(rows.begin(), rows.end(), V6Less);
        return;
    }
    auto put32 = [](std::uint8_t* p, std::uint32_t v) {
        p[0] = std::uint8_t(v >> 24), p[1] = std::uint8_t(v >> 16), p[2] = std::uint8_t(v >> 8), p[3] = std::uint8_t(v);
    };
    thread_local std::vector<Key> keys, spare;
    keys.resize(rows.size());
    Key any{}, all;
    all.fill(0xFF);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Connection& r = rows[i];
        Key& k = keys[i];
        std::memcpy(k.data(), r.local.address.data(), 16);
        put32(k.data() + 16, r.local.scope);
        k[20] = std::uint8_t(r.local.port >> 8), k[21] = std::uint8_t(r.local.port);
        std::memcpy(k.data() + 22, r.remote.address.data(), 16);
        put32(k.data() + 38, r.remote.scope);
        k[42] = std::uint8_t(r.remote.port >> 8), k[43] = std::uint8_t(r.remote.port);
        k[44] = std::uint8_t(r.state);
        k[45] = std::uint8_t(i >> 16), k[46] = std::uint8_t(i >> 8), k[47] = std::uint8_t(i);
        for (std::size_t b = 0; b < kOrderBytes; ++b) {
            any[b] |= k[b];
            all[b] &= k[b];
        }
    }
    spare.resize(keys.size());
    for (std::size_t b = kOrderBytes; b-- > 0;) {
        if (any[b] == all[b])
            continue;  // the same in every connection: no pass
        std::array<std::uint32_t, 256> at{};
        for (const Key& k : keys)
            ++at[k[b]];
        std::uint32_t next = 0;
        for (std::uint32_t& c : at)
            next += std::exchange(c, next);
        for (const Key& k : keys)
            spare[at[k[b]]++] = k;
        keys.swap(spare);
    }
    Permute(rows, keys.size(), [&](std::size_t i) {
        const Key& k = keys[i];
        return std::size_t(k[45]) << 16 | std::size_t(k[46]) << 8 | k[47];
    });
}

void SortV4(std::vector<Connection>& rows)
{
    // Each connection's order packed into one 128-bit number and sorted by
    // its bytes from the lowest order byte up: every pass is stable, so the
    // last one leaves the table in order, and bytes that all connections
    // share (the addresses, mostly) cost no pass. The work vectors stay with
    // the thread, so that a large table read every few seconds is not
    // allocated anew each time.
    auto number = [](const Endpoint& e) {
        return std::uint32_t(e.address[0]) << 24 | std::uint32_t(e.address[1]) << 16 |
               std::uint32_t(e.address[2]) << 8 | e.address[3];
    };
    if (rows.size() < 2)
        return;
    if (rows.size() >= kIndexedRows) {
        std::stable_sort(rows.begin(), rows.end(), [&](const Connection& a, const Connection& b) {
            return std::tuple(number(a.local), a.local.port, number(a.remote), a.remote.port, a.state) <
                   std::tuple(number(b.local), b.local.port, number(b.remote), b.remote.port, b.state);
        });
        return;
    }
    // local address 127..96, local port 95..80, remote address 79..48,
    // remote port 47..32, state 31..24; the index in the lowest three bytes.
    using Key = unsigned __int128;
    constexpr unsigned kFirstByte = 3, kBytes = 16 - kFirstByte;
    auto byte = [](Key k, unsigned b) { return std::uint8_t(k >> (8 * (kFirstByte + b))); };
    thread_local std::vector<Key> keys, spare;
    keys.clear();
    Key any = 0, all = ~Key(0);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Connection& r = rows[i];
        const std::uint32_t remote = number(r.remote);
        const std::uint64_t high = std::uint64_t(number(r.local)) << 32 | std::uint64_t(r.local.port) << 16 |
                                   remote >> 16;
        const std::uint64_t low = std::uint64_t(remote & 0xFFFF) << 48 | std::uint64_t(r.remote.port) << 32 |
                                  std::uint64_t(r.state) << 24 | i;
        const Key k = Key(high) << 64 | low;
        keys.push_back(k);
        any |= k;
        all &= k;
    }
    std::array<unsigned, kBytes> varying{};
    unsigned passes = 0;
    for (unsigned b = 0; b < kBytes; ++b)
        if (byte(any ^ all, b) != 0)
            varying[passes++] = b;
    std::array<std::array<std::uint32_t, 256>, kBytes> counts{};
    for (Key k : keys)
        for (unsigned p = 0; p < passes; ++p)
            ++counts[p][byte(k, varying[p])];
    spare.resize(keys.size());
    for (unsigned p = 0; p < passes; ++p) {
        std::array<std::uint32_t, 256>& at = counts[p];
        std::uint32_t next = 0;
        for (std::uint32_t& c : at)
            next += std::exchange(c, next);
        for (Key k : keys)
            spare[at[byte(k, varying[p])]++] = k;
        keys.swap(spare);
    }
    Permute(rows, keys.size(), [&](std::size_t i) { return std::size_t(keys[i] & 0xFFFFFF); });
}

// Takes a positive errno, as Dump and Destroy return it. Those not listed, such as ETIMEDOUT and
// EPROTO from Receive, become ERROR_UNEXP_NET_ERR.
std::uint32_t Win32FromErrno(int err)
{
    switch (err) {
    case 0: return NO_ERROR;
    case EPERM:
    case EACCES: return ERROR_ACCESS_DENIED;
    case ENOENT:
    case ESRCH: return ERROR_NOT_FOUND;
    case EOPNOTSUPP:
    case EPROTONOSUPPORT:
    case EAFNOSUPPORT: return ERROR_NOT_SUPPORTED;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case ENOMEM:
    case ENOBUFS: return ERROR_NOT_ENOUGH_MEMORY;
    case EMFILE:
    case ENFILE: return 4;  // ERROR_TOO_MANY_OPEN_FILES
    default: return ERROR_UNEXP_NET_ERR;
    }
}

SockDiag::~SockDiag() { Close(); }

void SockDiag::Close()
{
    if (fd_ >= 0)
        ::close(fd_);
    // Makes a second Close do nothing and the next Open create a new socket.
    fd_ = -1;
}

// Returns 0 when this process has a socket ready, else an errno. Dump and Destroy call it first,
// so the socket is made on first use and again after Close or a fork.
int SockDiag::Open()
{
    // A forked child holds the parent's descriptor under another pid. It must get its own socket,
    // or the two would take each other's replies from one queue.
    if (fd_ >= 0 && owner_ == ::getpid())
        return 0;
    if (fd_ >= 0)
        ::close(fd_);  // inherited across fork: the parent still reads from it
    fd_ = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (fd_ < 0)
        return errno;
    owner_ = ::getpid();
    // Without this a lost reply would block recvmsg for good. With it the wait ends in EAGAIN,
    // which Receive reports as ETIMEDOUT.
    timeval tv{std::chrono::duration_cast<std::chrono::seconds>(kReceiveTimeout).count(), 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    buffer_.resize(kBufferSize);
    return 0;
}

// Only a send of the full length counts as success. An interrupted or short one is tried again,
// three attempts in all, then gives EIO.
int SockDiag::Send(const void* data, std::size_t len)
{
    // The zeroed nl_pid is the kernel's own netlink address.
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    for (int attempt = 0; attempt < 3; ++attempt) {
        const ssize_t n = ::sendto(fd_, data, len, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel);
        if (n == ssize_t(len))
            return 0;
        if (n < 0 && errno != EINTR)
            return errno;
    }
    return EIO;
}

// Reads replies to request seq until the dump ends or an error or ack comes.
// out == nullptr: an ack is awaited, and sockets are not expected.
int SockDiag::Receive(std::uint32_t seq, std::vector<DiagSocket>* out)
{
    // The steady clock keeps the limit right when the system time is changed during a dump.
    const auto deadline = std::chrono::steady_clock::now() + kDumpDeadline;
    std::vector<DiagSocket> ignored;
    while (std::chrono::steady_clock::now() < deadline) {
        sockaddr_nl from{};
        iovec iov{buffer_.data(), buffer_.size()};
        msghdr msg{};
        msg.msg_name = &from;
        msg.msg_namelen = sizeof from;
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        const ssize_t n = ::recvmsg(fd_, &msg, 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno == EAGAIN || errno == EWOULDBLOCK ? ETIMEDOUT : errno;
        }
        // A datagram larger than the buffer loses its tail and with it some sockets, so the
        // request fails instead of giving a table with gaps.
        if (msg.msg_flags & MSG_TRUNC)
            return EMSGSIZE;
        if (from.nl_pid != 0)
            continue;  // only the kernel answers here
        const ParseResult r = ParseDiagReply({buffer_.data(), std::size_t(n)}, seq, out ? *out : ignored);
        switch (r.status) {
        case ParseStatus::More: continue;
        // An end mark completes a dump but cannot answer a destroy request, which waits for an
        // ack.
        case ParseStatus::Done: return out ? 0 : EPROTO;
        // An ack (error 0) ends a destroy request; inside a dump it is wrong.
        case ParseStatus::Error: return r.error != 0 ? r.error : (out ? EPROTO : 0);
        case ParseStatus::Malformed: return EPROTO;
        }
    }
    return ETIMEDOUT;
}

int SockDiag::Dump(std::uint8_t family, std::vector<DiagSocket>& out, std::uint32_t states)
{
    if (int err = Open())
        return err;
    DiagRequest req{};
    req.header.nlmsg_len = sizeof req;
    req.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    req.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    req.header.nlmsg_seq = ++seq_;
    req.request.sdiag_family = family;
    req.request.sdiag_protocol = IPPROTO_TCP;
    req.request.idiag_states = states;
    int err = Send(&req, sizeof req);
    if (err == 0) {
        const std::size_t before = out.size();
        err = Receive(req.header.nlmsg_seq, &out);
        if (err != 0)
            out.resize(before);
    }
    if (err != 0)
        Close();  // leftovers of a broken dump must not meet the next request
    return err;
}

int SockDiag::Destroy(const DiagSocket& s)
{
    if (int err = Open())
        return err;
    DiagRequest req{};
    req.header.nlmsg_len = sizeof req;
    req.header.nlmsg_type = SOCK_DESTROY;
    // The ack is asked for: without it success and failure look the same.
    req.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_ACK;
    req.header.nlmsg_seq = ++seq_;
    req.request.sdiag_family = s.family;
    req.request.sdiag_protocol = IPPROTO_TCP;
    req.request.idiag_states = kEveryState;
    std::memcpy(&req.request.id.idiag_sport, s.sport.data(), 2);
    std::memcpy(&req.request.id.idiag_dport, s.dport.data(), 2);
    std::memcpy(req.request.id.idiag_src, s.src.data(), 16);
    std::memcpy(req.request.id.idiag_dst, s.dst.data(), 16);
    req.request.id.idiag_if = s.ifindex;
    req.request.id.idiag_cookie[0] = s.cookie[0];
    req.request.id.idiag_cookie[1] = s.cookie[1];
    int err = Send(&req, sizeof req);
    if (err == 0)
        err = Receive(req.header.nlmsg_seq, nullptr);
    if (err != 0 && err != EPERM && err != ENOENT && err != EOPNOTSUPP)
        Close();
    return err;
}

}  // namespace vardolin::platform::sockdiag
