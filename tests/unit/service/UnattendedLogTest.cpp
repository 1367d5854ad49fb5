// The service's log folder that cannot be written: no box, logging stays on,
// every poll tries again, and the system log hears of the failure once and
// of the lost lines when the file takes lines again.
#include "unit/log/LogFixture.h"

#include "platform/EventLog.h"
#include "res/LogTexts.h"

using namespace vardolin;
using namespace vardolin::testing;

namespace {

class UnattendedLogTest : public LogTest {
protected:
    fs::path missing;
    void SetUp() override
    {
        LogTest::SetUp();
        missing = dir / "not-yet";
        config::Settings().LogPath = missing.string() + "/";
        config::Settings().LogLevel = config::LogInOut | config::LogEvent;
        log::OpenEventSource(true);
    }
    std::vector<std::string> Reports(std::uint16_t type) const
    {
        std::vector<std::string> out;
        for (const auto& r : events.reports)
            if (r.type == type)
                out.push_back(r.strings.empty() ? std::string() : r.strings[0]);
        return out;
    }
};

TEST_F(UnattendedLogTest, LinesAreCountedLostUntilTheFolderIsThereThenTheSystemLogIsToldHowMany)
{
    log::UnattendedLog unattended;
    log::WriteLog(log::lkArrived, "PC1 (anna)");
    log::WriteLog(log::lkLeft, "PC1 (anna)");
    unattended.Retry();  // still missing
    log::WriteLog(log::lkArrived, "PC2 (bela)");

    EXPECT_TRUE(dialogs.shown.empty()) << dialogs.shown[0].text;
    EXPECT_EQ(config::Settings().LogLevel, config::LogInOut | config::LogEvent) << "logging stays on";
    EXPECT_EQ(unattended.Lost(), 3u);
    ASSERT_EQ(Reports(platform::EVENTLOG_ERROR_TYPE).size(), 1u) << "the failure is told once";
    EXPECT_NE(Reports(platform::EVENTLOG_ERROR_TYPE)[0].find((missing / "Vardolin 040315_142301.log").string()),
              std::string::npos);
    // The lines' own system-log copies still went.
    EXPECT_EQ(Reports(platform::EVENTLOG_INFORMATION_TYPE).size(), 3u);

    fs::create_directories(missing);
    unattended.Retry();
    const auto warnings = Reports(platform::EVENTLOG_WARNING_TYPE);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("; 3 sor elveszett"), std::string::npos) << warnings[0];
    EXPECT_EQ(unattended.Lost(), 0u);
    EXPECT_FALSE(unattended.Failing());

    unattended.Retry();  // nothing more to tell
    log::WriteLog(log::lkLeft, "PC2 (bela)");
    EXPECT_EQ(Reports(platform::EVENTLOG_WARNING_TYPE).size(), 1u);
    const std::string file = ReadFile(missing / "Vardolin 040315_142301.log");
    EXPECT_NE(file.find("PC2 (bela)"), std::string::npos) << file;
    EXPECT_EQ(file.find("PC1 (anna)"), std::string::npos) << file;
}

TEST_F(UnattendedLogTest, ALineThatGoesThroughEndsTheFailureWithoutARetry)
{
    log::UnattendedLog unattended;
    log::WriteLog(log::lkArrived, "PC1 (anna)");
    fs::create_directories(missing);
    log::WriteLog(log::lkLeft, "PC1 (anna)");
    const auto warnings = Reports(platform::EVENTLOG_WARNING_TYPE);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("; 1 sor elveszett"), std::string::npos) << warnings[0];
    EXPECT_TRUE(dialogs.shown.empty());
}

// A file that is there but refuses lines: a retry that only looked for the
// file would call it writable again.
TEST_F(UnattendedLogTest, AFileThatIsThereButRefusesLinesStaysFailing)
{
    fs::create_directories(missing);
    fs::create_directory(missing / "Vardolin 040315_142301.log");  // a folder where the file should be
    log::UnattendedLog unattended;
    log::WriteLog(log::lkArrived, "PC1 (anna)");
    unattended.Retry();
    EXPECT_TRUE(unattended.Failing());
    EXPECT_EQ(unattended.Lost(), 1u);
    EXPECT_TRUE(Reports(platform::EVENTLOG_WARNING_TYPE).empty());
    EXPECT_TRUE(dialogs.shown.empty());
}

// Without it (the window) the old way holds: a box, and logging off.
TEST_F(UnattendedLogTest, WithoutItTheWindowGetsItsBox)
{
    log::WriteLog(log::lkArrived, "PC1 (anna)");
    EXPECT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(config::Settings().LogLevel, 0);
}

}  // namespace
