// The log writer's event reports arrive in the system log as real datagrams.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <syslog.h>
#include <unistd.h>

#include <filesystem>

#include "DevLog.h"
#include "config/Settings.h"
#include "engine/Monitor.h"
#include "fakes/Fakes.h"
#include "log/Log.h"

using namespace vardolin;
using namespace vardolin::testing;

namespace {

// Checks what log::WriteLog puts on /dev/log, through one capture shared by the whole suite. Each
// test starts with default settings, a log folder of its own and a drained capture, then sets
// LogLevel and opens the event source itself. Next waits for a datagram and parses it, and
// TearDown closes the source and resets the global settings for the following test.
class SyslogTest : public ::testing::Test {
protected:
    static inline DevLogCapture* capture = nullptr;
    static inline std::string whyNot;

    static void SetUpTestSuite()
    {
        capture = new DevLogCapture;
        whyNot = capture->Open();
    }
    static void TearDownTestSuite()
    {
        delete capture;
        capture = nullptr;
    }

    fakes::FakeDialogs dialogs;
    platform::ScopedInstall<platform::Dialogs> dialogsGuard{dialogs};
    engine::Monitor monitor;
    std::filesystem::path dir;

    void SetUp() override
    {
        // Skipping here keeps the test body from running, but TearDown still runs, with dir left
        // empty.
        if (!whyNot.empty())
            GTEST_SKIP() << whyNot;
        std::string tmpl = (std::filesystem::temp_directory_path() / "vardolin-syslog-XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
        config::Settings() = config::ProgramSettings{};
        config::Settings().LogPath = dir.string() + "/";
        config::Settings().UserLanguage = config::kLanguageHungarian;
        log::ClearLogFileName();
        // The capture outlives each test, so datagrams left by an earlier one would otherwise be
        // read as this test's first.
        capture->Drain();
    }
    void TearDown() override
    {
        log::CloseEventSource();
        config::Settings() = config::ProgramSettings{};
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }

    SyslogDatagram Next()
    {
        const auto d = capture->Receive(5000);
        // Reports the failure and returns an empty datagram instead of stopping, so the caller's
        // comparisons fail too and the loop goes on to its next case.
        if (!d) {
            ADD_FAILURE() << "no datagram on /dev/log within 5 s";
            return {};
        }
        const auto parsed = SyslogDatagram::Parse(*d);
        if (!parsed) {
            ADD_FAILURE() << "not a syslog datagram: " << *d;
            return {};
        }
        return *parsed;
    }
};

TEST_F(SyslogTest, EachLineIsOneInformationDatagramWithIdAndMessageText)
{
    config::Settings().LogLevel = config::LogInOut | config::LogDebug | config::LogEvent;
    log::OpenEventSource(true);
    ASSERT_TRUE(log::HasEventSource());
    struct Case {
        std::uint32_t language;
        int kind;
        std::string text, message;
    };
    // The language picks both label and id: an arrival is 2 in Hungarian (1038) and 4098, which is
    // 4096 more, in English (1033). Language 1031 gets the Hungarian label and id. Kind 0 has no
    // label, and the %1 in a file name must come through unexpanded.
    const Case cases[] = {
        {1033, log::lkArrived, "/PC1/JOE", "[4098] User login - /PC1/JOE"},
        {1038, log::lkArrived, "/PC1/JOE", "[2] Felhasználó érkezett - /PC1/JOE"},
        {1033, log::lkLeft, "/PC1/JOE >00:01:05", "[4099] User logout - /PC1/JOE >00:01:05"},
        {1038, log::lkFileClose, "JOE >C:\\a%1.txt", "[5] Fájl bezárása - JOE >C:\\a%1.txt"},
        {1031, log::lkError, "Hiba a setTcpEntry függvényben #5",
         "[6] Hálózati hiba - Hiba a setTcpEntry függvényben #5"},
        {1033, 0, "no kind", "[4096] no kind"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        config::Settings().UserLanguage = c.language;
        log::WriteLog(c.kind, c.text);
        const SyslogDatagram d = Next();
        EXPECT_EQ(d.priority, LOG_USER | LOG_INFO);  // errors too: information
        EXPECT_EQ(d.ident, "Vardolin");
        EXPECT_EQ(d.pid, long(getpid()));
        EXPECT_EQ(d.message, c.message);
    }
    EXPECT_FALSE(capture->Receive(0)) << "one datagram per line";
}

TEST_F(SyslogTest, NothingReachesTheSystemLogWithoutLogEventOrAfterTheSourceCloses)
{
    config::Settings().LogLevel = config::LogInOut;
    log::OpenEventSource(true);
    log::WriteLog(log::lkArrived, "without LogEvent");
    // The source was opened before this change, so the level has to be looked at for each line
    // written, not just at opening.
    config::Settings().LogLevel = config::LogInOut | config::LogEvent;
    log::WriteLog(log::lkArrived, "with LogEvent");
    // The first datagram read is the second line's, which shows that the line written without
    // LogEvent sent none.
    EXPECT_EQ(Next().message, "[2] Felhasználó érkezett - with LogEvent");
    log::CloseEventSource();
    log::WriteLog(log::lkArrived, "after close");
    // Waits 300 ms rather than 0, to give an unwanted datagram time to turn up.
    EXPECT_FALSE(capture->Receive(300));
    // The lines themselves are all in the file.
    EXPECT_TRUE(std::filesystem::exists(dir / log::LogFileName()));
}

}  // namespace
