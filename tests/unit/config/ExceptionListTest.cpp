#include "ConfigMonitorFixture.h"
#include "engine/ResolveLookup.h"

#include <random>

using namespace vardolin;
using namespace vardolin::config;
using Rows = std::vector<TextTable::Row>;

namespace {
const char* const kExceptionsKeyPath = "SoftWare\\Vardolin\\Robinson";
}

class ExceptionList : public test::ConfigWithMonitorTest {
protected:
    // A live table whose friend flags the list must keep up to date.
    engine::SessionTable& Live(std::vector<std::pair<std::string, std::string>> rows)
    {
        monitor.LiveSessions = std::make_unique<engine::SessionTable>();
        for (auto& [c, u] : rows)
            monitor.LiveSessions->AddRow(c, u, "", 0, 1, 0);
        return *monitor.LiveSessions;
    }
    static std::vector<bool> Flags(const engine::SessionTable& t)
    {
        std::vector<bool> f;
        for (int i = 0; i < t.Friends.Count(); ++i)
            f.push_back(t.Friends[i]);
        return f;
    }
};

TEST_F(ExceptionList, InRobinsonMatchesNameOrAddressAgainstComputerOrUser)
{
    ExceptionTable().Assign({{"PC1", "10.0.0.1"}, {"GUEST", ""}, {"ÁRPÁD", ""}});
    const std::tuple<const char*, const char*, bool> cases[] = {
        {"10.0.0.1", "", true},                                 // address against computer
        {"pc1", "bob", true},                                   // name against computer, ignoring case
        {"PC2", "guest", true},                                 // name against the upper-cased user
        {"PC2", "árpád", true},                                 // Hungarian letters ignoring case
        {"PC2", "", false},                                     // an empty user matches nothing by itself
        {"10.0.0.2", "bob", false}, {"PC2", "10.0.0.1", true},  // address against the user
    };
    for (const auto& [computer, user, want] : cases)
        EXPECT_EQ(IsException(computer, user), want) << computer << " / " << user;

    ExceptionTable().Assign({{"*", ""}});  // "*" stands for every empty user
    EXPECT_TRUE(IsException("PC9", ""));
    EXPECT_FALSE(IsException("PC9", "bob"));
}

// An IPv6 computer matches an entry that names the same address in any of
// its forms, in either column (a stored value without a comma that starts
// with a letter is read as a name); IPv4 texts still compare as texts.
TEST_F(ExceptionList, Ipv6AddressesMatchAsAddresses)
{
    ExceptionTable().Assign({{"", "2001:DB8:0:0::1"}, {"FE80::A", ""}, {"", "::ffff:10.0.0.7"}, {"PC1", "10.0.0.1"}});
    const std::tuple<const char*, const char*, bool> cases[] = {
        {"2001:db8::1", "", true},  // the shortened form of the address column's entry
        {"2001:0db8:0000:0000:0000:0000:0000:0001", "", true},
        {"2001:db8::2", "", false},
        {"fe80::a", "", true},  // the name column, upper-cased, is an address too
        {"fe80::a:0", "", false},
        {"10.0.0.7", "", true},          // an IPv4 computer and its mapped form
        {"::ffff:10.0.0.1", "", false},  // IPv4 entries stay texts
        {"010.0.0.1", "", false},
        {"2001:db8::", "", false},
    };
    for (const auto& [computer, user, want] : cases)
        EXPECT_EQ(IsException(computer, user), want) << computer << " / " << user;
}

TEST_F(ExceptionList, AddRefusesDuplicatesOfNameOrAddress)
{
    ExceptionTable().Assign({{"PC7", ""}, {"SRV", "10.0.0.1"}});
    EXPECT_FALSE(AddException("pc7", ""));
    EXPECT_FALSE(AddException("PC8", "10.0.0.1"));
    EXPECT_FALSE(AddException("", ""));
    EXPECT_TRUE(AddException("pc9", ""));
    EXPECT_TRUE(AddException("", "10.0.0.9"));        // an empty name is no duplicate of another empty name...
    EXPECT_TRUE(AddException("ős-gép", "10.0.0.8"));  // ...and an empty address none of another
    EXPECT_EQ(ExceptionRows(),
              (Rows{{"PC7", ""}, {"SRV", "10.0.0.1"}, {"PC9", ""}, {"", "10.0.0.9"}, {"ŐS-GÉP", "10.0.0.8"}}));
}

TEST_F(ExceptionList, EveryChangeRefreshesTheLiveFriendFlags)
{
    auto& live = Live({{"PC9", "bob"}, {"10.0.0.5", "139»4000"}});
    ASSERT_TRUE(AddException("pc9", ""));
    EXPECT_EQ(Flags(live), (std::vector<bool>{true, false}));
    resolver.addresses = {{test::Addr("10.0.0.5"), "nas"}};
    ASSERT_TRUE(AddException("", "10.0.0.5"));
    EXPECT_EQ(Flags(live), (std::vector<bool>{true, true}));
    CheckExceptions(engine::ResolveLookup());  // sorts: NAS first
    ASSERT_EQ(ExceptionRows(), (Rows{{"NAS", "10.0.0.5"}, {"PC9", ""}}));
    EXPECT_TRUE(DeleteException(2));
    EXPECT_EQ(Flags(live), (std::vector<bool>{false, true}));
    SetDefaults();
    EXPECT_EQ(Flags(live), (std::vector<bool>{false, false}));
}

TEST_F(ExceptionList, CheckFillsMissingFieldsFromTheResolver)
{
    resolver.addresses = {{test::Addr("192.168.1.7"), "laptop.lan"}};
    resolver.names = {{"SERVER", {"server", {test::Addr("192.168.1.2")}}}};
    ExceptionTable().Assign({{"", "192.168.1.7"}, {"", "192.168.1.8"}, {"SERVER", ""}, {"GHOST", ""}});
    CheckExceptions(engine::ResolveLookup());
    EXPECT_EQ(ExceptionRows(), (Rows{{"192.168.1.8", "192.168.1.8"},  // no reverse entry: the address itself
                                     {"GHOST", ""},                   // does not resolve: stays empty
                                     {"LAPTOP.LAN", "192.168.1.7"},
                                     {"SERVER", "192.168.1.2"}}));
}

TEST_F(ExceptionList, CheckSortsByBytesAndKeepsEqualNamesInOrder)
{
    ExceptionTable().Assign(
        {{"b", "1.1.1.1"}, {"A", "1.1.1.2"}, {"a", "1.1.1.3"}, {"Á", "1.1.1.4"}, {"A", "1.1.1.5"}, {"Z", "1.1.1.6"}});
    CheckExceptions(engine::ResolveLookup());
    EXPECT_EQ(ExceptionRows(), (Rows{{"A", "1.1.1.2"},
                                     {"A", "1.1.1.5"},
                                     {"Z", "1.1.1.6"},
                                     {"a", "1.1.1.3"},
                                     {"b", "1.1.1.1"},
                                     {"Á", "1.1.1.4"}}));
}

// The check's order is the grid's and the save's: it must be exactly that of
// the exchange sort that swaps neighbours only when the first name is
// greater, for any list (equal names, prefixes, bytes above 0x7F).
TEST_F(ExceptionList, CheckSortsAsTheExchangeSortDoes)
{
    const char* const names[] = {"A", "a", "AB", "Á", "b", "PC1", "PC10", "PC1 ", "\xC3", "z"};
    std::mt19937 rng(14);
    for (int round = 0; round < 200; ++round) {
        Rows rows;
        const int n = int(rng() % 40);
        // No field empty, so nothing resolves; the address tells equal names apart.
        for (int i = 0; i < n; ++i)
            rows.push_back({names[rng() % std::size(names)], "10.0.0." + std::to_string(i)});
        Rows expected = rows;
        for (std::size_t pass = 1; pass < expected.size(); ++pass)
            for (std::size_t i = 0; i + 1 < expected.size(); ++i)
                if (std::lexicographical_compare(expected[i + 1][0].begin(), expected[i + 1][0].end(),
                                                 expected[i][0].begin(), expected[i][0].end(),
                                                 [](char x, char y) { return (unsigned char)x < (unsigned char)y; }))
                    std::swap(expected[i], expected[i + 1]);
        ExceptionTable().Assign(rows);
        CheckExceptions(engine::ResolveLookup());
        ASSERT_EQ(ExceptionRows(), expected) << "round " << round;
    }
}

TEST_F(ExceptionList, DeleteRowCountsFromOneAndIgnoresOtherIndexes)
{
    ExceptionTable().Assign({{"A", "1"}, {"B", "2"}, {"C", "3"}});
    for (int bad : {0, -1, 4})
        EXPECT_FALSE(DeleteException(bad));
    EXPECT_TRUE(DeleteException(2));
    EXPECT_EQ(ExceptionRows(), (Rows{{"A", "1"}, {"C", "3"}}));
    EXPECT_TRUE(DeleteException(2));
    EXPECT_EQ(ExceptionRows(), (Rows{{"A", "1"}}));
}

TEST_F(ExceptionList, StoredFormsReadAndWrite)
{
    const std::pair<const char*, TextTable::Row> reads[] = {
        {"PC12,192.168.1.12", {"PC12", "192.168.1.12"}},
        {"192.168.1.7", {"", "192.168.1.7"}},  // older single-field forms
        {"SERVER", {"SERVER", ""}},
        {"\"JOHN SMITH\",10.0.0.1", {"JOHN SMITH", "10.0.0.1"}},
        {"PC13,", {"PC13", ""}},
        {",10.0.0.2", {"", "10.0.0.2"}},
        {"\" \",1.2.3.4", {"", "1.2.3.4"}},  // one blank reads as empty
        {"a,b,c", {"a", "b"}},
        {"KOVÁCS ÉVA", {"KOVÁCS ÉVA", ""}},  // no comma: the whole text is the name
    };
    for (const auto& [stored, row] : reads)
        EXPECT_EQ(ParseExceptionEntry(stored), row) << stored;
    EXPECT_EQ(FormatExceptionEntry("JOHN SMITH", "10.0.0.1"), "\"JOHN SMITH\",10.0.0.1");
    EXPECT_EQ(FormatExceptionEntry("PC12", ""), "PC12,");
    EXPECT_EQ(FormatExceptionEntry("", "10.0.0.2"), ",10.0.0.2");
}

TEST_F(ExceptionList, LoadStopsAtAGapAndSkipsValuesNeverWritten)
{
    reg.Put(kExceptionsKeyPath, "RobList0", platform::RegString("\"JOHN SMITH\",10.0.0.1"));
    reg.Put(kExceptionsKeyPath, "RobList1", platform::RegString(""));
    reg.Put(kExceptionsKeyPath, "RobList2", platform::RegDword(7));
    reg.Put(kExceptionsKeyPath, "RobList3", platform::RegData{platform::REG_EXPAND_SZ, "PC3,"});
    // A NUL would cut the entry to "PC4" and make a friend of another name.
    reg.Put(kExceptionsKeyPath, "RobList4", platform::RegString(std::string("PC4\0X,10.0.0.4", 14)));
    reg.Put(kExceptionsKeyPath, "RobList6", platform::RegString("AFTER-GAP,"));
    LoadExceptionEntries(false);
    EXPECT_EQ(ExceptionRows(), (Rows{{"JOHN SMITH", "10.0.0.1"}, {"PC3", ""}}));
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_NE(dialogs.shown[0].text.find("Robinson\\RobList1, Robinson\\RobList2, Robinson\\RobList4"),
              std::string::npos)
        << dialogs.shown[0].text;
}

TEST_F(ExceptionList, FirstRunEntriesOnlyWithoutKeyAndWithoutSettings)
{
    resolver.hostname = "munka-gép";
    LoadExceptionEntries(false);
    EXPECT_EQ(ExceptionRows(), (Rows{{"LOCALHOST", "127.0.0.1"}, {"MUNKA-GÉP", ""}}));
    LoadExceptionEntries(true);
    EXPECT_TRUE(ExceptionRows().empty());
    resolver.hostnameError = platform::kNoRecovery;  // the host name cannot be read
    LoadExceptionEntries(false);
    EXPECT_EQ(ExceptionRows(), (Rows{{"LOCALHOST", "127.0.0.1"}}));
    EXPECT_TRUE(dialogs.shown.empty());
}

TEST_F(ExceptionList, SaveRewritesTheNumberedValuesWithoutLeftovers)
{
    for (int i = 0; i < 5; ++i)
        reg.Put(kExceptionsKeyPath, "RobList" + std::to_string(i),
                platform::RegString("OLD" + std::to_string(i) + ","));
    reg.Put(kExceptionsKeyPath, "Other", platform::RegString("kept"));
    ExceptionTable().Assign({{"JOHN SMITH", "10.0.0.1"}, {"PC12", ""}, {"", "10.0.0.2"}});
    EXPECT_TRUE(SaveExceptionEntries());
    EXPECT_EQ(reg.Names(kExceptionsKeyPath), (std::vector<std::string>{"Other", "RobList0", "RobList1", "RobList2"}));
    EXPECT_EQ(reg.Get(kExceptionsKeyPath, "RobList0")->bytes, "\"JOHN SMITH\",10.0.0.1");
    EXPECT_EQ(reg.Get(kExceptionsKeyPath, "RobList1")->bytes, "PC12,");
    EXPECT_EQ(reg.Get(kExceptionsKeyPath, "RobList2")->bytes, ",10.0.0.2");
    // and back
    ExceptionTable().Clear();
    LoadExceptionEntries(true);
    EXPECT_EQ(ExceptionRows(), (Rows{{"JOHN SMITH", "10.0.0.1"}, {"PC12", ""}, {"", "10.0.0.2"}}));
    EXPECT_TRUE(dialogs.shown.empty());
    EXPECT_EQ(reg.OpenHandles(), 0);
}

TEST_F(ExceptionList, SaveThatCannotWriteTellsWhyAndKeepsTheStoredList)
{
    reg.Put(kExceptionsKeyPath, "RobList0", platform::RegString("OLD,"));
    ExceptionTable().Assign({{"NEW", ""}});
    reg.closeError = platform::ERROR_DISK_FULL;
    reg.errorText = "/etc/vardolin/registry.reg: No space left on device";
    EXPECT_FALSE(SaveExceptionEntries());
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_NE(dialogs.shown[0].text.find("No space left on device"), std::string::npos);
    EXPECT_EQ(reg.Get(kExceptionsKeyPath, "RobList0")->bytes, "OLD,");
    EXPECT_EQ(reg.OpenHandles(), 0);
}
