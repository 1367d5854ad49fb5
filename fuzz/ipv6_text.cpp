// Any text as an IPv6 address (an exception-list entry, a computer text):
// the reader agrees with the C library's on every text of hexadecimal
// digits and colons, and what the writer makes of an address reads back to
// that address and is already in its one form.
#include <arpa/inet.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/AddressText.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace vardolin::platform;
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::optional<In6Addr> mine = inet_pton6(text);

    const bool plain = text.find_first_not_of("0123456789abcdefABCDEF:") == std::string::npos;
    if (plain) {
        in6_addr theirs{};
        const bool accepted = ::inet_pton(AF_INET6, text.c_str(), &theirs) == 1;
        if (accepted != mine.has_value())
            std::abort();
        if (accepted && std::memcmp(mine->data(), &theirs, 16) != 0)
            std::abort();
    }

    // Every 16 bytes are an address too.
    In6Addr raw{};
    std::memcpy(raw.data(), data, size < 16 ? size : 16);
    for (const In6Addr& a : {raw, mine.value_or(raw)}) {
        const std::string written = inet_ntop6(a);
        const std::optional<In6Addr> back = inet_pton6(written);
        if (!back || *back != a || inet_ntop6(*back) != written)
            std::abort();
        // Outside the IPv4-compatible range (which the C library writes
        // dotted) the form is the C library's too.
        char theirs[INET6_ADDRSTRLEN];
        const bool compatible = std::all_of(a.begin(), a.begin() + 12, [](std::uint8_t b) { return b == 0; }) &&
                                (a[12] | a[13]) != 0;
        if (!compatible && (::inet_ntop(AF_INET6, a.data(), theirs, sizeof theirs) == nullptr || written != theirs))
            std::abort();
    }
    return 0;
}
