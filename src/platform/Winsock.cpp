#include "platform/Winsock.h"

#include <charconv>

namespace vardolin::platform {

// inet_addr of Winsock 1.1 for the dotted form a.b.c.d only; the engine never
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
        // The length test refuses padded parts such as "0001", which the value test alone would
        // let through. Shorter leading zeros pass and stay decimal: "010" is 10.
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
        // Tests the whole value, not the tens digit, so 105 keeps its middle zero.
        if (b >= 10)
            *p++ = char('0' + b / 10 % 10);
        *p++ = char('0' + b % 10);
    }
    // The end pointer gives the length, so the 16 bytes need no terminator; the longest text takes
    // 15.
    return std::string(text, p);
}

std::uint16_t htons(std::uint16_t host)
{
    // The host's byte order is read from the first byte of a stored 1. On a little-endian host
    // 0x1234 becomes 0x3412.
    const std::uint16_t probe = 1;
    const bool little = *reinterpret_cast<const unsigned char*>(&probe) == 1;
    return little ? std::uint16_t((host << 8) | (host >> 8)) : host;
}

std::uint16_t ntohs(std::uint16_t net) { return htons(net); }

}  // namespace vardolin::platform
