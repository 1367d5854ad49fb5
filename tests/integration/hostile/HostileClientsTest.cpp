// Texts that real clients choose, through a private smbd: the names of files
// a client holds open, and the NetBIOS name a client gives on port 139. They
// are shown as the server reports them, logged escaped on one line each,
// and a kick ends that client only.
#include <gtest/gtest.h>

#include <algorithm>

#include "DevLog.h"
#include "SambaFixture.h"
#include "SambaHarness.h"
#include "config/Settings.h"
#include "engine/OpenFiles.h"
#include "engine/SessionKick.h"
#include "engine/Poller.h"
#include "fakes/FakeSound.h"
#include "fakes/Fakes.h"
#include "log/Log.h"
#include "log/LogFormat.h"
#include "ui/StringGridModel.h"

using namespace vardolin;
using namespace vardolin::sambatest;

namespace {

class HostileEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        gServer = new Server;
        gServer->Setup(Server::Network::OwnNamespace);  // 139 may be anybody's on the machine
    }
    void TearDown() override
    {
        gServer->Teardown();
        delete gServer;
        gServer = nullptr;
    }
};
const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new HostileEnvironment);

class HostileClients : public SambaPollTest {
protected:
    // Every line of the log a stamp, a kind and " - ", and no control byte in
    // any line but its CR LF.
    void ExpectWellFormedLog() const
    {
        const std::string text = Log();
        std::size_t lines = 0;
        for (std::size_t start = 0; start < text.size(); ++lines) {
            const std::size_t end = text.find("\r\n", start);
            ASSERT_NE(end, std::string::npos);
            const std::string line = text.substr(start, end - start);
            EXPECT_TRUE(line.size() > 16 && line[6] == '_' && line.find(" - ") != std::string::npos) << line;
            EXPECT_TRUE(std::none_of(line.begin(), line.end(), [](char c) {
                return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
            })) << line;
            start = end + 2;
        }
        EXPECT_GT(lines, 0u);
    }

    std::vector<std::string> Computers()
    {
        poller.PollSessions();
        const auto& t = poller.Sessions();
        std::vector<std::string> v(t.Computers.begin(), t.Computers.begin() + t.Count);
        std::sort(v.begin(), v.end());
        return v;
    }
};

}  // namespace

// SMB lets a client name files with blanks, single quotes, shell characters,
// "»" and up to 255 characters (the server refuses control bytes in names,
// NT_STATUS_OBJECT_NAME_INVALID, so those come only through the crafted
// answers of the unit tests); smbclient types them on its command line.
TEST_F(HostileClients, FilesWithHostileNamesAreListedWholeAndLoggedOneLineEach)
{
    const std::vector<std::string> names = {
        "a b 'q' $(id) `id`; rm -rf ~ && ! %s %n.txt",
        "» »»",
        "--help -s x ~$HOME #{1} \xC5\x90",
        std::string(120, 'L') + std::string(60, 'O') + "\xC5\x91\xC5\x91" + ".txt",
    };
    for (const auto& n : names)
        std::ofstream(gServer->Share() / n) << "x";
    Client a("hostile-files", "priv", "vardolin-t1", gServer->port),
        b("hostile-other", "priv", "vardolin-t2", gServer->port);
    ASSERT_TRUE(a.Ready());
    ASSERT_TRUE(b.Ready());
    for (std::size_t i = 0; i < names.size(); ++i) {
        a.Open("\"" + names[i] + "\"");
        ASSERT_TRUE(a.Opened(int(i + 1))) << ReadAll(gServer->root / "log" / "client-hostile-files.out");
    }
    b.Open("f1.txt");
    ASSERT_TRUE(b.Opened(1));

    std::vector<std::string> paths;
    ASSERT_TRUE(Eventually(
        [&] {
            ReadFilesNow();
            const auto& f = poller.Files();
            paths.assign(f.Paths.begin(), f.Paths.begin() + f.Count);
            return f.Count == int(names.size() + 1);
        },
        25))
        << ::testing::PrintToString(paths);
    const std::string log = Log();
    for (const auto& n : names) {
        const std::string path = (gServer->Share() / n).string();
        EXPECT_NE(std::find(paths.begin(), paths.end(), path), paths.end()) << n;
        EXPECT_NE(log.find("vardolin-t1 >" + log::EscapeControls(path) + "\r\n"), std::string::npos) << n << "\n"
                                                                                                     << log;
    }
    ExpectWellFormedLog();

    // Ending the client with the hostile files leaves the other one alone.
    ASSERT_TRUE(Eventually([&] { return Computers().size() == 2; }, 25));
    a.Process().Stop();
    ASSERT_TRUE(Eventually(
        [&] {
            ReadFilesNow();
            return poller.Files().Count == 1;
        },
        25));
    EXPECT_EQ(poller.Files().Paths[0], (gServer->Share() / "f1.txt").string());
    EXPECT_FALSE(b.Process().WaitExit(0ms));
    ExpectWellFormedLog();
}

// A file name that, shown raw, reads backwards from the override on and
// hides an isolate pair and a zero-width space: the log line, the system
// log's datagram and the grid show each such character as its escape.
TEST_F(HostileClients, AFileNameThatSpoofsTheDisplayIsEscapedInTheLogTheSystemLogAndTheGrid)
{
    const std::string name = "PC\u202e10.0.0.1 \u2066x\u2069\u200b.txt";
    const std::string shown = "PC\\u202e10.0.0.1 \\u2066x\\u2069\\u200b.txt";
    const std::string rlo = "\xE2\x80\xAE";
    vardolin::testing::DevLogCapture devLog;
    const std::string noSyslog = devLog.Open();
    struct EventSource {
        bool open = false;
        ~EventSource()
        {
            if (open)
                log::CloseEventSource();
        }
    } source;
    if (noSyslog.empty()) {
        config::Settings().LogLevel |= config::LogEvent;
        log::OpenEventSource(true);
        source.open = true;
        devLog.Drain();
    }
    std::ofstream(gServer->Share() / name) << "x";
    Client a("hostile-spoof", "priv", "vardolin-t1", gServer->port);
    ASSERT_TRUE(a.Ready());
    a.Open("\"" + name + "\"");
    ASSERT_TRUE(a.Opened(1)) << ReadAll(gServer->root / "log" / "client-hostile-spoof.out");
    const std::string path = (gServer->Share() / name).string();
    ASSERT_TRUE(Eventually(
        [&] {
            ReadFilesNow();
            return poller.Files().Count == 1;
        },
        25));
    ASSERT_EQ(poller.Files().Paths[0], path) << "the server reported another name";

    const std::string log = Log();
    EXPECT_NE(log.find("vardolin-t1 >" + gServer->Share().string() + "/" + shown + "\r\n"), std::string::npos) << log;
    EXPECT_EQ(log.find(rlo), std::string::npos) << log;
    ExpectWellFormedLog();

    // The open-files grid as the window fills it: the cell keeps the path,
    // the view is shown the escapes.
    ui::StringGridModel grid(3);
    grid.SetDataRows(1);
    grid.SetCell(0, 1, QString::fromStdString(poller.Files().Paths[0]));
    EXPECT_EQ(grid.data(grid.index(0, 1)).toString().toStdString(), gServer->Share().string() + "/" + shown);
    EXPECT_EQ(grid.Cell(1, 1).toStdString(), path);

    if (!noSyslog.empty()) {
        a.Process().Stop();
        GTEST_SKIP() << "the system log part needs /dev/log: " << noSyslog;
    }
    std::optional<std::string> datagram;
    for (int i = 0; i < 50 && !datagram; ++i) {
        const auto d = devLog.Receive(2000);
        if (!d)
            break;
        if (d->find("vardolin-t1 >") != std::string::npos)
            datagram = d;
    }
    ASSERT_TRUE(datagram) << "no datagram for the opened file";
    EXPECT_NE(datagram->find("vardolin-t1 >" + gServer->Share().string() + "/" + shown), std::string::npos)
        << *datagram;
    EXPECT_EQ(datagram->find(rlo), std::string::npos) << *datagram;
    a.Process().Stop();
}

// The NetBIOS name is the client's own text on port 139 (the server makes
// what it dislikes into '_', so what the row shows is the server's version).
TEST_F(HostileClients, AHostileNetbiosNameIsShownLoggedAndKickedAlone)
{
    if (!gServer->netbios)
        GTEST_SKIP() << gServer->noNetbios;
    const std::string name = "$(id)`x`;a b|»";
    Client nb("hostile-nb", "pub", "", 139, name), other("hostile-nb-other", "priv", "vardolin-t1", gServer->port);
    ASSERT_TRUE(nb.Ready()) << ReadAll(gServer->root / "log" / "client-hostile-nb.out");
    ASSERT_TRUE(other.Ready());
    std::vector<std::string> rows;
    ASSERT_TRUE(Eventually([&] { return (rows = Computers()).size() == 2; }, 25)) << ::testing::PrintToString(rows);
    const auto& t = poller.Sessions();
    std::string shown;
    for (int i = 0; i < t.Count; ++i)
        if (t.Computers[std::size_t(i)] != "127.0.0.1")
            shown = t.Computers[std::size_t(i)];
    ASSERT_FALSE(shown.empty()) << ::testing::PrintToString(rows);
    std::printf("NetBIOS name given: %s, shown: %s\n", name.c_str(), shown.c_str());
    EXPECT_NE(Log().find("/" + log::EscapeControls(shown) + "/nobody\r\n"), std::string::npos) << Log();

    EXPECT_EQ(poller.KickServerSession(shown), 0);
    EXPECT_TRUE(nb.Process().WaitExit(10000ms));
    EXPECT_TRUE(Eventually([&] { return Computers() == std::vector<std::string>{"127.0.0.1"}; }, 25));
    EXPECT_FALSE(other.Process().WaitExit(0ms));
    EXPECT_FALSE(gServer->smbd->WaitExit(0ms));
    ExpectWellFormedLog();
}
