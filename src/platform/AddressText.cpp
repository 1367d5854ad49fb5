/*
 * Converts IPv4 and IPv6 addresses between text and binary, and ports between host and network
 * byte order. An IPv4 value holds the first dotted part in its lowest 8 bits in both directions,
 * and the IPv6 printer relies on this when it hands the last four bytes of a mapped address to
 * inet_ntoa. The parsers take the whole text or refuse it.
 */
#include "platform/AddressText.h"

#include <charconv>

namespace vardolin::platform {

// inet_addr for the dotted form a.b.c.d only; the engine never
// passes the shorter historic forms.
std::uint32_t inet_addr(const std::string& dotted)
{
    std::uint32_t parts[4];
    const char* p = dotted.data();
    const char* end = p + dotted.size();
    for (int i = 0; i < 4; ++i) {
        if (p == end || *p < '0' || *p > '9')
            return INADDR_NONE_VALUE;
        auto [next, ec] = std::from_chars(p, end, parts[i]);
        // The length test refuses padded parts that the value test lets through: "0001" is 1 but
        // four digits long, while "001" passes.
        if (ec != std::errc() || parts[i] > 255 || next - p > 3)
            return INADDR_NONE_VALUE;
        p = next;
        if (i < 3) {
            if (p == end || *p != '.')
                return INADDR_NONE_VALUE;
            ++p;
        }
    }
    if (p != end)
        return INADDR_NONE_VALUE;
    // Network byte order: the first part is the lowest-addressed byte.
    return parts[0] | (parts[1] << 8) | (parts[2] << 16) | (parts[3] << 24);
}

std::string inet_ntoa(std::uint32_t addr)
{
    // Written into one buffer: a TCP/IP reading formats an address per row.
    char text[16];
    char* p = text;
    for (int i = 0; i < 4; ++i) {
        if (i)
            *p++ = '.';
        const unsigned b = (addr >> (8 * i)) & 0xFF;
        if (b >= 100)
            *p++ = char('0' + b / 100);
        // Tests b rather than the tens digit, so that 105 keeps its middle zero: 1, then 10 % 10 =
        // 0, then 5.
        if (b >= 10)
            *p++ = char('0' + b / 10 % 10);
        *p++ = char('0' + b % 10);
    }
    return std::string(text, p);
}

std::uint16_t htons(std::uint16_t host)
{
    const std::uint16_t probe = 1;
    const bool little = *reinterpret_cast<const unsigned char*>(&probe) == 1;
    // On a little-endian machine 0x1234 becomes 0x3412; the cast drops the bits that the shift
    // moved above 16.
    return little ? std::uint16_t((host << 8) | (host >> 8)) : host;
}

// Swapping two bytes undoes itself, so one function serves both directions.
std::uint16_t ntohs(std::uint16_t net) { return htons(net); }

bool IsV4Mapped(const In6Addr& a)
{
    for (int i = 0; i < 10; ++i)
        if (a[std::size_t(i)] != 0)
            return false;
    return a[10] == 0xFF && a[11] == 0xFF;
}

namespace {
// a.b.c.d as four bytes, 255.255.255.255 included (which inet_addr cannot
// tell from its failure).
bool DottedBytes(const std::string& text, std::uint8_t (&bytes)[4])
{
    // bytes is filled part by part, so after false it may be half written and must not be used.
    const char* p = text.data();
    const char* end = p + text.size();
    for (int i = 0; i < 4; ++i) {
        unsigned v = 0;
        if (p == end || *p < '0' || *p > '9')
            return false;
        auto [next, ec] = std::from_chars(p, end, v);
        if (ec != std::errc() || v > 255 || next - p > 3)
            return false;
        bytes[i] = std::uint8_t(v);
        p = next;
        if (i < 3) {
            if (p == end || *p != '.')
                return false;
            ++p;
        }
    }
    return p == end;
}
}  // namespace

std::optional<In6Addr> inet_pton6(const std::string& text)
{
    // Groups before and after the one "::", each at most four hex digits; a
    // dotted IPv4 address may stand for the last two groups.
    std::array<std::uint16_t, 8> head{}, tail{};
    int nHead = 0, nTail = 0;
    bool shortened = false;
    std::size_t at = 0;
    const std::size_t n = text.size();
    // 45 is the longest form: six groups of four digits with their colons take 30 characters, a
    // dotted address 15 more.
    if (n == 0 || n > 45)
        return std::nullopt;
    if (text.compare(0, 2, "::") == 0) {
        shortened = true;
        at = 2;
    } else if (text[0] == ':') {
        return std::nullopt;
    }
    while (at < n) {
        std::array<std::uint16_t, 8>& groups = shortened ? tail : head;
        int& count = shortened ? nTail : nHead;
        // A dotted tail?
        const std::size_t colon = text.find(':', at);
        const std::string part = text.substr(at, colon == std::string::npos ? std::string::npos : colon - at);
        if (colon == std::string::npos && part.find('.') != std::string::npos) {
            std::uint8_t v4[4];
            if (!DottedBytes(part, v4) || count + 2 > 8)
                return std::nullopt;
            groups[std::size_t(count++)] = std::uint16_t(v4[0] << 8 | v4[1]);
            groups[std::size_t(count++)] = std::uint16_t(v4[2] << 8 | v4[3]);
            at = n;
            break;
        }
        // An empty part here means a third colon in a row, as in "1:::2"; the count test keeps the
        // write below inside the eight slots.
        if (part.empty() || part.size() > 4 || count >= 8)
            return std::nullopt;
        unsigned value = 0;
        const auto [p, ec] = std::from_chars(part.data(), part.data() + part.size(), value, 16);
        if (ec != std::errc() || p != part.data() + part.size())
            return std::nullopt;
        groups[std::size_t(count++)] = std::uint16_t(value);
        if (colon == std::string::npos) {
            at = n;
            break;
        }
        at = colon + 1;
        if (at < n && text[at] == ':') {
            if (shortened)
                return std::nullopt;  // a second "::"
            shortened = true;
            ++at;
        } else if (at == n) {
            return std::nullopt;  // a single ':' at the end
        }
    }
    // A "::" must stand for at least one group, so at most seven may be written beside it; without
    // it all eight are needed.
    if (shortened ? nHead + nTail > 7 : nHead != 8)
        return std::nullopt;
    std::array<std::uint16_t, 8> groups{};
    for (int i = 0; i < nHead; ++i)
        groups[std::size_t(i)] = head[std::size_t(i)];
    // The tail is set against the right end: in "fe80::1:2" it holds two groups, which land at 6
    // and 7, and 1 to 5 stay zero.
    for (int i = 0; i < nTail; ++i)
        groups[std::size_t(8 - nTail + i)] = tail[std::size_t(i)];
    In6Addr a{};
    for (std::size_t i = 0; i < 8; ++i) {
        a[2 * i] = std::uint8_t(groups[i] >> 8);
        a[2 * i + 1] = std::uint8_t(groups[i]);
    }
    return a;
}

std::string inet_ntop6(const In6Addr& a)
{
    if (IsV4Mapped(a)) {
        std::uint32_t v4 = 0;
        for (int i = 0; i < 4; ++i)
            v4 |= std::uint32_t(a[std::size_t(12 + i)]) << (8 * i);
        return "::ffff:" + inet_ntoa(v4);
    }
    std::array<unsigned, 8> g{};
    for (std::size_t i = 0; i < 8; ++i)
        g[i] = unsigned(a[2 * i]) << 8 | a[2 * i + 1];
    int best = -1, bestLen = 0;
    for (int i = 0; i < 8;) {
        if (g[std::size_t(i)] != 0) {
            ++i;
            continue;
        }
        int j = i;
        while (j < 8 && g[std::size_t(j)] == 0)
            ++j;
        // The strict comparison lets the first of several equally long zero runs win.
        if (j - i > bestLen) {
            best = i;
            bestLen = j - i;
        }
        i = j;
    }
    if (bestLen < 2)
        best = -1;  // one zero group is written, not shortened
    // Written into one buffer: a reading formats two addresses per row.
    static constexpr char kHex[] = "0123456789abcdef";
    // Eight groups of four digits and seven colons make 39 characters at most.
    char text[40];
    char* p = text;
    for (int i = 0; i < 8; ++i) {
        if (i == best) {
            *p++ = ':';
            *p++ = ':';
            // The loop's own ++i takes the last step: for 2001:db8::1 the run starts at 2 with
            // length 5, so i becomes 6 and then 7.
            i += bestLen - 1;
            continue;
        }
        if (p != text && p[-1] != ':')
            *p++ = ':';
        const unsigned v = g[std::size_t(i)];
        // The first shift skips leading zeros: 0xdb8 starts at 8 and gives "db8", while 0 starts
        // at 0 and still gives one "0".
        for (int shift = v >= 0x1000 ? 12 : v >= 0x100 ? 8 : v >= 0x10 ? 4 : 0; shift >= 0; shift -= 4)
            *p++ = kHex[v >> shift & 0xF];
    }
    return std::string(text, p);
}

}  // namespace vardolin::platform
