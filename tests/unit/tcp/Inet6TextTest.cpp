// IPv6 addresses as text: every form reads, one form is written (RFC 5952).
#include <gtest/gtest.h>

#include "platform/AddressText.h"

namespace {

using vardolin::platform::In6Addr;
using vardolin::platform::inet_ntop6;
using vardolin::platform::inet_pton6;

// Each group is stored high byte first, so 0x2001 becomes 0x20, 0x01. A list shorter than eight
// groups leaves the remaining bytes zero; it must not be longer than eight, since the index runs
// on with the list.
In6Addr Bytes(std::initializer_list<int> groups)
{
    In6Addr a{};
    std::size_t i = 0;
    for (int g : groups) {
        a[i++] = std::uint8_t(g >> 8);
        a[i++] = std::uint8_t(g);
    }
    return a;
}

TEST(Inet6Text, WrittenInTheOneRecommendedForm)
{
    // Each pair is used in both directions, so a text here must be exactly what the writer gives,
    // not just a form that the reader accepts.
    const std::pair<In6Addr, const char*> cases[] = {
        {Bytes({0x2001, 0xdb8, 0, 0, 0, 0, 0, 1}), "2001:db8::1"},
        {Bytes({0x2001, 0xdb8, 0, 1, 1, 1, 1, 1}), "2001:db8:0:1:1:1:1:1"},  // one zero group stays
        {Bytes({0x2001, 0, 0, 1, 0, 0, 0, 1}), "2001:0:0:1::1"},             // the longer run
        {Bytes({0x2001, 0xdb8, 0, 0, 1, 0, 0, 1}), "2001:db8::1:0:0:1"},     // the first of equal runs
        {Bytes({0x2001, 0xDB8, 0xABCD, 0x0012, 0, 0, 0, 0}), "2001:db8:abcd:12::"},
        {Bytes({0, 0, 0, 0, 0, 0, 0, 0}), "::"},
        {Bytes({0, 0, 0, 0, 0, 0, 0, 1}), "::1"},
        {Bytes({0, 0, 0, 0, 0, 0xffff, 0x0a00, 0x0001}), "::ffff:10.0.0.1"},
        {Bytes({0, 0, 0, 0, 0, 0xffff, 0xffff, 0xffff}), "::ffff:255.255.255.255"},
        {Bytes({0, 0, 0, 0, 0, 0, 0x0102, 0x0304}), "::102:304"},  // not mapped: hexadecimal
        {Bytes({0xfe80, 0, 0, 0, 0x0211, 0x22ff, 0xfe33, 0x4455}), "fe80::211:22ff:fe33:4455"},
    };
    for (const auto& [addr, text] : cases) {
        EXPECT_EQ(inet_ntop6(addr), text);
        EXPECT_EQ(inet_pton6(text), addr) << text;
    }
}

TEST(Inet6Text, EveryValidFormReadsAndNothingElse)
{
    const In6Addr doc = Bytes({0x2001, 0xdb8, 0, 0, 0, 0, 0, 1});
    for (const char* text : {"2001:db8::1", "2001:DB8::1", "2001:0db8:0000:0000:0000:0000:0000:0001", "2001:db8:0:0::1",
                             "2001:db8::0:1", "2001:db8::0.0.0.1"})
        EXPECT_EQ(inet_pton6(text), doc) << text;
    // Among the refused are nine groups, seven groups without "::", a second "::", a group of five
    // digits, an octet of 256 and an interface suffix.
    for (const char* text : {"", "1.2.3.4", "2001:db8:::1", "2001::db8::1", ":2001:db8::1",
                             "2001:db8::1:", "2001:db8:0:0:0:0:0:0:1", "2001:db8:0:0:0:0:1", "12345::1", "2001:db8::g",
                             "fe80::1%eth0", "::ffff:10.0.0.256", "2001:db8::1.2.3.4:5", " ::1"})
        EXPECT_FALSE(inet_pton6(text)) << text;
}

}  // namespace
