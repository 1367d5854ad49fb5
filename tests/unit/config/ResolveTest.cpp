#include "ConfigFixture.h"
#include "engine/Resolve.h"

using namespace vardolin;
using engine::ResolveAddress;
using engine::ResolveName;

class Resolve : public test::ConfigTest {};

TEST_F(Resolve, AddressWithEntryGivesTheNameAsTheResolverSpellsIt)
{
    resolver.addresses = {{test::Addr("10.0.0.7"), "Pc7.lan"}};
    EXPECT_EQ(ResolveAddress("10.0.0.7"), "Pc7.lan");
    EXPECT_EQ(resolver.addrLookups, std::vector<std::uint32_t>{test::Addr("10.0.0.7")});
}

TEST_F(Resolve, TextsThatAreNoAddressComeBackUnchangedWithoutALookup)
{
    for (const char* text : {"255.255.255.255", "server", "10.0.0", "10.0.0.256", ""})
        EXPECT_EQ(ResolveAddress(text), text) << text;
    EXPECT_TRUE(resolver.addrLookups.empty());
}

TEST_F(Resolve, NameCases)
{
    fakes::Host two{"multi", {test::Addr("192.168.1.5"), test::Addr("10.1.1.1")}};
    resolver.names = {{"multi", two}};
    EXPECT_EQ(ResolveName(""), "0.0.0.0");
    EXPECT_EQ(ResolveName("127.0.0.1"), "127.0.0.1");
    EXPECT_EQ(ResolveName("3com-box"), "");  // starts with a digit, is no address
    EXPECT_TRUE(resolver.nameLookups.empty());
    EXPECT_EQ(ResolveName("multi"), "192.168.1.5");  // the first address only
    EXPECT_EQ(ResolveName("nowhere"), "");
}

// IPv6 addresses in any form resolve to their host name and stand for
// themselves as addresses; IPv6 names resolve to their first address.
TEST_F(Resolve, Ipv6AddressesAndNames)
{
    const platform::In6Addr doc = platform::inet_pton6("2001:db8::9").value();
    resolver.addresses6 = {{doc, "pc9.lan"}};
    resolver.names6 = {{"pc9.lan", {doc, platform::inet_pton6("2001:db8::a").value()}}};
    EXPECT_EQ(ResolveAddress("2001:DB8:0:0::9"), "pc9.lan");
    EXPECT_EQ(ResolveAddress("fe80::1"), "fe80::1");  // no name: the text unchanged
    EXPECT_EQ(ResolveName("2001:db8::9"), "2001:db8::9");
    EXPECT_EQ(ResolveName("fe80::1"), "fe80::1");
    EXPECT_TRUE(resolver.nameLookups.empty());
    EXPECT_EQ(engine::ResolveName6("pc9.lan"), doc);
    EXPECT_EQ(engine::ResolveName6("FE80::1"), platform::inet_pton6("fe80::1"));
    EXPECT_EQ(engine::ResolveName6("nowhere"), std::nullopt);
    EXPECT_EQ(engine::ResolveName6("10.0.0.1"), std::nullopt);  // an IPv4 address has no IPv6 one
    EXPECT_TRUE(LogText().find("getNameInfo") == std::string::npos);
}

// Only resolver failures other than "no such host" and "no data" are error
// entries, and only with LogDebug.
TEST_F(Resolve, ErrorEntries)
{
    struct Case {
        std::uint32_t error;
        bool logged;
    };
    const Case cases[] = {{platform::kHostNotFound, false},
                          {platform::kNoData, false},
                          {platform::kTryAgain, true},
                          {platform::kNoRecovery, true}};
    config::Settings().LogLevel = config::LogDebug;
    for (const auto& c : cases) {
        clock.Advance(2000);  // a log file of its own for each case
        log::ClearLogFileName();
        resolver.lookupError = c.error;
        EXPECT_EQ(ResolveAddress("10.9.9.9"), "10.9.9.9");
        EXPECT_EQ(ResolveName("ghost"), "");
        const std::string text = LogText();
        EXPECT_EQ(text.find("getHostByAddr") != std::string::npos, c.logged) << c.error << text;
        EXPECT_EQ(text.find("getHostByName") != std::string::npos, c.logged) << c.error << text;
        if (c.logged) {
            EXPECT_NE(text.find(std::to_string(c.error)), std::string::npos) << text;
        }
    }
}
