#include <sys/stat.h>

#include <QtCore/QDir>

#include "ConfigFixture.h"
#include "log/Errors.h"
#include "support/Bounded.h"

using namespace vardolin;
using namespace vardolin::config;
using Rows = std::vector<TextTable::Row>;

class Ports : public test::ConfigTest {
protected:
    // The name is appended directly, so Dir() has to end with a slash.
    std::string File() const { return Dir() + "Ports.dat"; }
    Rows TableRows() const { return PortTable().Rows(); }
};

TEST_F(Ports, FileRoundTrip)
{
    WriteFile(File(), "21,ftp\r\n25,smtp,\"mail server\"\r\n110,pop3\r\n");
    ASSERT_TRUE(LoadPortTable());
    EXPECT_TRUE(PortGridEnabled());
    EXPECT_EQ(TableRows(), (Rows{{"21", "ftp", ""}, {"25", "smtp", "mail server"}, {"110", "pop3", ""}}));
    ASSERT_TRUE(WritePortTable());
    EXPECT_EQ(ReadFile(File()), "21,ftp,\r\n25,smtp,\"mail server\"\r\n110,pop3,\r\n");
    EXPECT_TRUE(dialogs.shown.empty());
}

TEST_F(Ports, LineRules)
{
    const std::pair<std::string, Rows> cases[] = {
        {"21,ftp\n25,smtp", {{"21", "ftp", ""}, {"25", "smtp", ""}}},  // LF ends a line; the last needs none
        {"2\r1,f\rtp\r\n", {{"21", "ftp", ""}}},                       // CR dropped wherever it stands
        {"21,ftp\n\x1A"
         "25,smtp\n",
         {{"21", "ftp", ""}}},                                                           // Ctrl-Z ends the file
        {"21,ftp\n\n25,smtp\n", {{"21", "ftp", ""}, {"", "", ""}, {"25", "smtp", ""}}},  // a blank line is a row
        {"1,a,b,c,d\n", {{"1", "a", "b"}}},                                              // a fourth item is dropped
        {"\"8 0\",\"web, alt\",\"say \"\"hi\"\"\"\n", {{"8 0", "web, alt", "say \"hi\""}}},
        {"445,microsoft-ds,SMB-fájlmegosztás\n", {{"445", "microsoft-ds", "SMB-fájlmegosztás"}}},
        {"", {}},
        {"\n", {{"", "", ""}}},
    };
    for (const auto& [text, rows] : cases)
        EXPECT_EQ(ParsePortsFile(text), rows) << text;
}

TEST_F(Ports, SaveLeavesOutRowsWithoutNumberOrName)
{
    PortTable().Assign({{"21", "ftp", ""}, {"", "", ""}, {"22", "", "no name"}, {"", "x", ""}, {"8 0", "a,b", ""}});
    ASSERT_TRUE(WritePortTable());
    EXPECT_EQ(ReadFile(File()), "21,ftp,\r\n\"8 0\",\"a,b\",\r\n");
}

TEST_F(Ports, MissingFileIsAnEmptyDisabledTable)
{
    PortTable().Assign({{"1", "stale", ""}});
    ASSERT_TRUE(LoadPortTable());
    EXPECT_TRUE(TableRows().empty());
    EXPECT_FALSE(PortGridEnabled());
    EXPECT_EQ(PortName(80), "80");
    AddPortClick();
    ASSERT_TRUE(WritePortTable());
    EXPECT_EQ(ReadFile(File()), "");
    EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(File())));
    EXPECT_TRUE(dialogs.shown.empty());
}

// A folder or a FIFO where the file should be: the load must not wait for a
// writer, both tell the file's name and why, and the save leaves it as it is.
TEST_F(Ports, AFileThatCannotBeReadOrWrittenIsReportedByName)
{
    using namespace std::chrono_literals;
    struct Case {
        const char* what;
        bool fifo;
        const char* reason;
    };
    for (const Case& c : {Case{"folder", false, "directory"}, Case{"FIFO", true, "named pipe"}}) {
        SCOPED_TRACE(c.what);
        dialogs.shown.clear();
        if (c.fifo)
            ASSERT_EQ(::mkfifo(File().c_str(), 0644), 0);
        else
            ASSERT_TRUE(QDir().mkdir(QString::fromStdString(File())));
        bool loaded = true;
        EXPECT_TRUE(testsupport::FinishesWithin(5s, {File()}, [&] { loaded = LoadPortTable(); }));
        EXPECT_FALSE(loaded);
        ASSERT_EQ(dialogs.shown.size(), 1u);
        EXPECT_NE(dialogs.shown[0].text.find(File()), std::string::npos) << dialogs.shown[0].text;
        EXPECT_NE(dialogs.shown[0].text.find(c.reason), std::string::npos) << dialogs.shown[0].text;

        PortTable().Assign({{"21", "ftp", ""}});
        EXPECT_FALSE(WritePortTable());
        ASSERT_EQ(dialogs.shown.size(), 2u);
        EXPECT_NE(dialogs.shown[1].text.find(File()), std::string::npos) << dialogs.shown[1].text;
        struct stat st {};
        ASSERT_EQ(::lstat(File().c_str(), &st), 0);
        EXPECT_EQ(S_ISFIFO(st.st_mode), c.fifo);
        EXPECT_EQ(S_ISDIR(st.st_mode), !c.fifo);
        // no temporary file left behind
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System).size(), c.fifo ? 1 : 0);
        QDir().rmdir(QString::fromStdString(File()));
        ::unlink(File().c_str());
    }
}

TEST_F(Ports, LeavingTheGridRemovesEachBadRowWithItsMessage)
{
    PortTable().Assign({{"", "", ""},
                        {"21", "ftp", ""},
                        {"22", "", "name missing"},
                        {"abc", "x", ""},
                        {"abc", "", "both wrong: the name counts"},
                        {"080", "alt", ""},
                        {" -7", "neg", ""},
                        {"$50", "hex", ""},
                        {"70000", "big", ""},
                        {"1 2", "gap", ""}});
    const auto removed = PortGridLeft();
    std::vector<std::pair<int, std::string>> got;
    for (const auto& r : removed)
        got.emplace_back(r.position, r.message);
    const std::string empty = "A port neve nem lehet üres!", bad = "A megadott portszám nem megfelelő!";
    EXPECT_EQ(got, (std::vector<std::pair<int, std::string>>{{0, empty}, {1, empty}, {1, bad}, {1, empty}, {5, bad}}));
    EXPECT_EQ(removed[1].cells, (TextTable::Row{"22", "", "name missing"}));
    EXPECT_EQ(
        TableRows(),
        (Rows{{"21", "ftp", ""}, {"080", "alt", ""}, {" -7", "neg", ""}, {"$50", "hex", ""}, {"70000", "big", ""}}));
    EXPECT_TRUE(PortGridLeft().empty());
}

TEST_F(Ports, LookupsReadTheTableAsEdited)
{
    PortTable().Assign({{"2525", "mail", ""},
                        {"25", "mail", ""},
                        {"080", "alt", ""},
                        {"$8B", "hexa", ""},
                        {"139", "netbios-ssn", ""},
                        {"8080", "árvíz", ""},
                        {"0", "zero", ""},
                        {"4294967295", "top", ""},
                        {"4294967296", "over", ""},
                        {"+443", "plus", ""}});
    EXPECT_EQ(PortName(25), "mail");
    EXPECT_EQ(PortName(0), "zero");
    EXPECT_EQ(PortName(4294967295u), "top");
    EXPECT_EQ(PortName(443), "443");       // "+443" is no text a lookup writes
    EXPECT_EQ(PortNumber("mail"), 2525u);  // the first match wins both ways
    EXPECT_EQ(PortNumber("MAIL"), 2525u);
    EXPECT_EQ(PortName(80), "80");  // "080" never names port 80
    EXPECT_EQ(PortName(139), "netbios-ssn");
    EXPECT_EQ(PortNumber("hexa"), 139u);
    EXPECT_EQ(PortNumber("ÁRVÍZ"), 8080u);
    EXPECT_EQ(PortNumber("445"), 445u);
    PortTable().SetCell(4, pcName, "smb");  // an unsaved edit counts at once
    EXPECT_EQ(PortName(139), "smb");
    for (const char* bad : {"nope", "Port neve", ""})
        EXPECT_THROW(PortNumber(bad), log::EConvertError) << bad;
}

TEST_F(Ports, DeleteRowCountsFromOne)
{
    PortTable().Assign({{"1", "a", ""}, {"2", "b", ""}});
    for (int badIndex : {0, 3, -1})
        EXPECT_FALSE(DeletePort(badIndex));
    EXPECT_TRUE(DeletePort(1));
    EXPECT_EQ(TableRows(), (Rows{{"2", "b", ""}}));
}

TEST_F(Ports, TheShippedTableIsValidAndNamesTheCommonPorts)
{
    const auto rows = ParsePortsFile(ReadFile(VARDOLIN_SOURCE_DIR "/src/res/Ports.dat"));
    ASSERT_FALSE(rows.empty());
    PortTable().Assign(rows);
    EXPECT_TRUE(PortGridLeft().empty());  // every row passes the grid's check
    const std::pair<std::uint32_t, const char*> common[] = {
        {21, "ftp"},   {22, "ssh"},          {23, "telnet"}, {25, "smtp"},   {53, "domain"},        {80, "http"},
        {110, "pop3"}, {139, "netbios-ssn"}, {143, "imap"},  {443, "https"}, {445, "microsoft-ds"},
    };
    for (const auto& [port, name] : common) {
        EXPECT_EQ(PortName(port), name);
        EXPECT_EQ(PortNumber(name), port);
    }
    for (const auto& r : rows)
        EXPECT_FALSE(r[pcComment].empty()) << r[pcName];
}
