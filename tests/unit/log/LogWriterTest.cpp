/*
 * Follows one log line through the writer: the level gate, the file name made at the first line,
 * the stamped and padded text appended to the file, and the event report that may go with it.
 * Level, folder and language come from the shared settings. File name, event source and the memory
 * of a failure already told last from call to call, so the tests clear the name, remove the file
 * or log a good line before a new case. Message boxes and event reports land in fakes, where their
 * exact text can be judged. The formatting helpers are tested alone, without the fixture.
 */
#include <sys/stat.h>
#include <unistd.h>

#include "LogFixture.h"
#include "config/SettingsLine.h"
#include "log/LogFormat.h"
#include "res/LogTexts.h"

using namespace vardolin;
using namespace vardolin::testing;

TEST_F(LogTest, FileNameIsMadeOnceFromTheTimeOfTheFirstLine)
{
    EXPECT_EQ(log::LogFileName(), "");
    log::MakeLogFileName();
    EXPECT_EQ(log::LogFileName(), "Vardolin 040315_142301.log");
    // 61 seconds later a newly made name would end in 142402, so the unchanged name shows that an
    // existing one is kept.
    clock.Advance(61'000);
    log::MakeLogFileName();
    EXPECT_EQ(log::LogFileName(), "Vardolin 040315_142301.log");
    log::ClearLogFileName();
    // The year is cut to two digits, the hour, minute and second are padded with zeros, and the
    // 999 milliseconds are dropped rather than rounded up to 08.
    clock.now = platform::FromCivil({1999, 12, 31, 9, 5, 7, 999});
    log::MakeLogFileName();
    EXPECT_EQ(log::LogFileName(), "Vardolin 991231_090507.log");
}

TEST_F(LogTest, GateOpensOnlyForInOutFilesOrDebug)
{
    struct Case {
        int level;
        bool writes;
    };
    // Any of the bits 1, 4 and 8 opens the gate; 2 and 16 do not, alone or together as 18. 24 is
    // 16 + 8, so it opens through the 8.
    for (const Case c : {Case{0, false}, Case{2, false}, Case{16, false}, Case{18, false}, Case{1, true}, Case{4, true},
                         Case{8, true}, Case{24, true}, Case{31, true}}) {
        SCOPED_TRACE(c.level);
        // Name and file both go, because the checks below take their presence as the sign that
        // this case wrote something.
        log::ClearLogFileName();
        fs::remove(RunFile());
        events.reports.clear();
        config::Settings().LogLevel = std::uint8_t(c.level);
        log::OpenEventSource(isNT);
        // The writer does not look at the kind: an arrival passes a LogDebug gate.
        log::WriteLog(log::lkArrived, "/PC1/JOE");
        EXPECT_EQ(fs::exists(RunFile()), c.writes);
        // The name is made only when a line passes the gate, so a run that logs nothing never gets
        // one.
        EXPECT_EQ(log::LogFileName().empty(), !c.writes);
        // The gate stands before the event log too: levels 16 and 18 ask for events but report
        // none, while 24 and 31 report one.
        EXPECT_EQ(events.reports.size(), c.writes && (c.level & 16) ? 1u : 0u);
    }
    EXPECT_TRUE(dialogs.shown.empty());
}

TEST_F(LogTest, LineHasStampWordPaddedByCharactersAndCrLf)
{
    config::Settings().LogLevel = config::LogInOut;
    // Making the name now pins the file to 14:23:01, so that the later line stamp cannot be
    // confused with the one in the name.
    log::MakeLogFileName();  // the run began at 14:23:01
    clock.Advance(4'000);    // 14:23:05
    log::WriteLog(log::lkArrived, "/PC1/JOE");
    // The word has 8 characters but 9 bytes, since its first letter takes two in UTF-8. Padding to
    // 9 by bytes would add nothing; padding by characters adds the first of the two spaces, and
    // the second belongs to the separator.
    EXPECT_EQ(ReadFile(RunFile()), "040315_142305 \xC3\x89rkezett  - /PC1/JOE\r\n");

    struct Case {
        int kind;
        const char* word;
    };
    // Kinds outside 1 to 6 get an empty word and their line is still written. 256 + 1 would become
    // 1, and so Esemény, if the kind were cut to one byte.
    const Case cases[] = {{0, ""},      {1, "Esemény"}, {2, "Érkezett"}, {3, "Elment"}, {4, "Megnyit"},
                          {5, "Bezár"}, {6, "Hiba"},    {7, ""},         {-1, ""},      {256 + 1, ""}};
    fs::remove(RunFile());
    for (const Case& c : cases)
        log::WriteLog(c.kind, "T");
    std::istringstream lines(ReadFile(RunFile()));
    std::string line;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        // getline splits at the LF alone and leaves the CR at the end of the line, where it is
        // checked and taken off.
        ASSERT_TRUE(std::getline(lines, line, '\n'));
        ASSERT_FALSE(line.empty());
        EXPECT_EQ(line.back(), '\r');
        line.pop_back();
        // 13 characters of stamp, a space, 9 of padded word and 3 of separator make the 26 counted
        // below once the final T is cut off.
        EXPECT_EQ(line, std::string("040315_142305 ") + log::PadRight(c.word, 9) + " - T");
        // The text starts in column 27, counted in characters.
        EXPECT_EQ(log::CharCount(line.substr(0, line.size() - 1)), 26u);
    }
    // Exactly one line per kind: nothing is left to read.
    EXPECT_FALSE(std::getline(lines, line));
}

TEST(LogFormat, PaddingCountsCharactersAndNeverCuts)
{
    EXPECT_EQ(log::PadRight("Érkezett", 9), "Érkezett ");
    EXPECT_EQ(log::PadRight("", 9), std::string(9, ' '));
    // 13 characters against a width of 9 come back whole, so a long word moves the column instead
    // of losing letters.
    EXPECT_EQ(log::PadRight("Fájlműveletek", 9), "Fájlműveletek");
    EXPECT_EQ(log::CharCount("szűkített »"), 11u);
}

TEST(LogFormat, ArgumentsAreInsertedOnceAndNeverExpanded)
{
    // The first argument contains placeholders itself. A second pass over the result would put -5
    // into the %d of get%dX%s instead of after the #.
    EXPECT_EQ(log::FormatArgs("Hiba a %s függvényben #%d", {"get%dX%s", "-5"}), "Hiba a get%dX%s függvényben #-5");
    EXPECT_EQ(log::FormatArg("100%% %s", "kész"), "100% kész");
    EXPECT_EQ(log::FormatArg("no place", "x"), "no place");
    // Places without an argument stay as they are, and in the line above an argument without a
    // place is dropped.
    EXPECT_EQ(log::FormatArgs("%s %s %s", {"a"}), "a %s %s");
}

TEST_F(LogTest, LinesOfOneSecondKeepTheirOrderAndTextsStayUnchanged)
{
    config::Settings().LogLevel = config::LogFiles;
    log::WriteLog(log::lkFileOpen, "JOE >C:\\a.txt");
    log::WriteLog(log::lkFileClose, "JOE >C:\\a.txt");
    // The text is neither used as a format nor escaped, so a break inside it really splits the
    // entry over two lines of the file. Only LogError escapes breaks.
    log::WriteLog(log::lkEvent, "two\r\nlines %s %d");
    EXPECT_EQ(ReadFile(RunFile()), "040315_142301 Megnyit   - JOE >C:\\a.txt\r\n"
                                   "040315_142301 Bezár     - JOE >C:\\a.txt\r\n"
                                   "040315_142301 Esemény   - two\r\nlines %s %d\r\n");
}

TEST_F(LogTest, SecondRunOfTheSameSecondAppendsToTheFirstRunsFile)
{
    config::Settings().LogLevel = config::LogInOut;
    log::WriteLog(log::lkEvent, "first run");
    log::ClearLogFileName();  // the next run starts within the same second
    // The clock has not moved, so the new name equals the old one, and the file must be opened for
    // appending or the first run's line would be lost.
    log::WriteLog(log::lkEvent, "second run");
    EXPECT_EQ(ReadFile(RunFile()), "040315_142301 Esemény   - first run\r\n"
                                   "040315_142301 Esemény   - second run\r\n");
}

TEST_F(LogTest, LogPathWithoutSeparatorIsTakenAsTheFolder)
{
    fs::create_directory(dir / "logs");
    config::Settings().LogPath = (dir / "logs").string();
    config::Settings().LogLevel = config::LogInOut;
    log::WriteLog(log::lkEvent, "x");
    EXPECT_EQ(ReadFile(dir / "logs" / "Vardolin 040315_142301.log"), "040315_142301 Esemény   - x\r\n");
    EXPECT_FALSE(fs::exists(dir / "logsVardolin 040315_142301.log"));
    // The path is reported with the separator put in, the same place the line was written to.
    EXPECT_EQ(log::LogFilePath(), (dir / "logs" / "Vardolin 040315_142301.log").string());
}

TEST_F(LogTest, MovedLogPathGetsAFileOfTheSameName)
{
    config::Settings().LogLevel = config::LogInOut;
    log::WriteLog(log::lkEvent, "old");
    fs::create_directory(dir / "new");
    config::Settings().LogPath = (dir / "new").string() + "/";
    // One hour later the line is stamped 152301, but the file name keeps 142301: moving the folder
    // does not start a new name.
    clock.Advance(3'600'000);
    log::WriteLog(log::lkEvent, "new");
    EXPECT_EQ(ReadFile(RunFile()), "040315_142301 Esemény   - old\r\n");
    EXPECT_EQ(ReadFile(dir / "new" / "Vardolin 040315_142301.log"), "040315_152301 Esemény   - new\r\n");
}

// When the folder cannot hold a file at all, the level itself is set to 0. With something already
// at the file's name, as in the tests after this one, the level stays and only the message is held
// back.
TEST_F(LogTest, FileThatCannotBeCreatedSwitchesLoggingOffInMemoryOnce)
{
    struct Case {
        std::string folder, reason;
    };
    // A missing folder; a file in place of the folder, which fails for root too.
    Touch(dir / "plain file");
    const Case cases[] = {{"/no/such/folder/", "No such file or directory"},
                          {(dir / "plain file").string() + "/", "Not a directory"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        const char* path = c.folder.c_str();
        dialogs.shown.clear();
        events.reports.clear();
        config::Settings().LogPath = path;
        // LogEvent is set and the source opened so that the empty report list below means
        // something: a line that missed the file is not sent to the event log either.
        config::Settings().LogLevel = config::LogInOut | config::LogEvent;
        log::OpenEventSource(isNT);
        log::WriteLog(log::lkArrived, "/PC1/JOE");
        ASSERT_EQ(dialogs.shown.size(), 1u);
        // The file and the system's reason after the fixed text.
        EXPECT_EQ(dialogs.shown[0].text, "Nem írható a LOG fájl,\n\rLoggolás szintje 0 lett!\n\r" + c.folder +
                                             "Vardolin 040315_142301.log\n\r" + c.reason);
        EXPECT_EQ(dialogs.shown[0].caption, "Vardolin");
        EXPECT_EQ(dialogs.shown[0].flags, platform::MB_OK | platform::MB_ICONERROR);
        EXPECT_EQ(config::Settings().LogLevel, 0);
        EXPECT_TRUE(events.reports.empty());
        // Logging stays off: no second message.
        log::WriteLog(log::lkArrived, "/PC2/ANN");
        // The settings line goes through the same gate, so level 0 silences it as well.
        config::LogSettings();
        EXPECT_EQ(dialogs.shown.size(), 1u);
    }
}

TEST_F(LogTest, AFailureToAppendIsToldOnceUntilALineGoesThroughAgain)
{
    struct Case {
        const char* what;
        // Puts the obstacle at the given path, which must be free, so the file is removed before
        // each call.
        std::function<void(const fs::path&)> make;
        const char* error;
    };
    const Case cases[] = {
        // A link is never followed, not even to /dev/full; a real full disk
        // is LogFailureTest's.
        {"a link at the name", [](const fs::path& p) { fs::create_symlink("/dev/full", p); },
         "Too many levels of symbolic links"},
        {"a folder", [](const fs::path& p) { fs::create_directory(p); }, "Is a directory"},
    };
    // Lines in the message box are parted by LF CR, the reverse of the CR LF that ends lines in
    // the log file.
    const std::string told = "Nem írható a LOG fájl:\n\r" + RunFile().string() + "\n\r";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        config::Settings().LogLevel = config::LogInOut | config::LogEvent;
        log::OpenEventSource(isNT);
        // A line that goes through ends the case before.
        fs::remove_all(RunFile());
        // Besides ending the earlier failure, this keeps the first message of the case from being
        // swallowed as a repeat.
        log::WriteLog(log::lkEvent, "ok");
        fs::remove_all(RunFile());
        c.make(RunFile());
        dialogs.shown.clear();
        events.reports.clear();
        // Twelve lines lost while it lasts: one message, naming file and reason.
        for (int i = 0; i < 12; ++i)
            log::WriteLog(log::lkArrived, "/PC" + std::to_string(i) + "/JOE");
        ASSERT_EQ(dialogs.shown.size(), 1u);
        EXPECT_EQ(dialogs.shown[0].text, told + c.error);
        EXPECT_EQ(dialogs.shown[0].flags, platform::MB_OK | platform::MB_ICONERROR);
        // Unlike a failed creation, this failure leaves the level alone, which is what lets the
        // writer recover once the obstacle is gone.
        EXPECT_EQ(config::Settings().LogLevel, config::LogInOut | config::LogEvent);
        EXPECT_TRUE(events.reports.empty());
        // Writing works again: the line is written, and a new failure is told anew.
        fs::remove_all(RunFile());
        log::WriteLog(log::lkLeft, "/PC1/JOE");
        // Only the new line is there: the twelve lost ones are not kept and written later.
        EXPECT_EQ(ReadFile(RunFile()), "040315_142301 Elment    - /PC1/JOE\r\n");
        EXPECT_EQ(dialogs.shown.size(), 1u);
        fs::remove_all(RunFile());
        c.make(RunFile());
        log::WriteLog(log::lkLeft, "/PC2/JOE");
        log::WriteLog(log::lkLeft, "/PC3/JOE");
        // Two more lines were lost but only one message came, so the line that went through in
        // between started the count of failures afresh.
        ASSERT_EQ(dialogs.shown.size(), 2u);
        EXPECT_EQ(dialogs.shown[1].text, told + c.error);
    }
}

TEST_F(LogTest, FileWithoutWriteRightsGivesPermissionDenied)
{
    Touch(RunFile(), "kept\r\n");
    // mkdtemp makes the folder for its owner alone. Opening it to 0755 lets the child reach the
    // file, so that the refusal comes from the file's own 0444.
    fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                             fs::perms::others_exec);
    fs::permissions(RunFile(), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    // The child's message boxes and settings are copies that the parent never sees, so they are
    // checked inside the child and the parent judges only the exit code and the stderr line. Exit
    // code 3 means that the change of user failed, 1 that a check did.
    config::Settings().LogLevel = config::LogInOut;
    // Root writes anyway, so the write runs as nobody in a child process.
    EXPECT_EXIT(
        {
            if (geteuid() == 0 && setuid(65534) != 0)
                std::_Exit(3);
            log::WriteLog(log::lkArrived, "/PC1/JOE");
            const std::string want = "Nem írható a LOG fájl:\n\r" + RunFile().string() + "\n\rPermission denied";
            const bool ok = dialogs.shown.size() == 1 && dialogs.shown[0].text == want &&
                            config::Settings().LogLevel == config::LogInOut;
            std::fprintf(stderr, "shown=%zu ok=%d\n", dialogs.shown.size(), int(ok));
            std::_Exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "shown=1 ok=1");
    // Read back in the parent, as the file on disk is what both processes share.
    EXPECT_EQ(ReadFile(RunFile()), "kept\r\n");
}

TEST_F(LogTest, EventIdsFollowUserLanguageAtTheMomentOfWriting)
{
    config::Settings().LogLevel = config::LogInOut | config::LogEvent;
    log::OpenEventSource(isNT);
    ASSERT_EQ(events.registered, std::vector<std::string>{"Vardolin"});
    struct Case {
        std::uint32_t language;
        int kind;
        std::uint32_t id;
    };
    // Language 1033 adds 4096 to the kind, so 2 gives 4098 and 0 gives 4096. The other languages
    // tried here, 0 among them, use the kind itself as the id.
    const Case cases[] = {{1033, 2, 4098}, {1033, 6, 4102}, {1033, 1, 4097}, {1038, 2, 2},
                          {1038, 6, 6},    {0, 3, 3},       {1031, 5, 5},    {1033, 0, 4096}};
    for (const Case& c : cases) {
        // Changed after the source was opened, so the id has to be worked out for each line and
        // not once at opening.
        config::Settings().UserLanguage = c.language;
        log::WriteLog(c.kind, "/PC1/JOE");
    }
    // An assertion, because the loop below indexes reports by case number.
    ASSERT_EQ(events.reports.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        const auto& r = events.reports[i];
        EXPECT_EQ(r.source, platform::EventSourceHandle(0x5001));
        EXPECT_EQ(r.id, cases[i].id);
        // Errors too are reported as information.
        EXPECT_EQ(r.type, platform::EVENTLOG_INFORMATION_TYPE);
        EXPECT_EQ(r.category, 0);
        // The event carries the bare text, without the stamp and word of the file's line.
        EXPECT_EQ(r.strings, std::vector<std::string>{"/PC1/JOE"});
    }
}

TEST_F(LogTest, NoEventWithoutSourceOrOutsideNtButTheLineIsWritten)
{
    config::Settings().LogLevel = config::LogInOut | config::LogEvent;
    // LogEvent is on but SetUp closed the source, so this line has nowhere to be reported.
    log::WriteLog(log::lkEvent, "no source yet");
    events.failRegister = true;
    log::OpenEventSource(isNT);
    EXPECT_FALSE(log::HasEventSource());
    log::WriteLog(log::lkEvent, "failed registration");
    events.failRegister = false;
    isNT = false;
    log::OpenEventSource(isNT);
    EXPECT_FALSE(log::HasEventSource());
    // The one entry is the failed attempt, which the fake records too.
    EXPECT_EQ(events.registered.size(), 1u);  // not asked outside NT
    log::WriteLog(log::lkEvent, "not NT");
    EXPECT_TRUE(events.reports.empty());
    EXPECT_EQ(ReadFile(RunFile()), "040315_142301 Esemény   - no source yet\r\n"
                                   "040315_142301 Esemény   - failed registration\r\n"
                                   "040315_142301 Esemény   - not NT\r\n");
}

TEST_F(LogTest, ClosingTheSourceReleasesItOnce)
{
    log::OpenEventSource(isNT);
    log::OpenEventSource(isNT);  // already open: not registered twice
    log::CloseEventSource();
    log::CloseEventSource();
    EXPECT_EQ(events.registered.size(), 1u);
    // The handle given at registration is the one handed back, and the second close finds nothing
    // to release.
    EXPECT_EQ(events.deregistered, std::vector<platform::EventSourceHandle>{0x5001});
    config::Settings().LogLevel = config::LogInOut | config::LogEvent;
    log::WriteLog(log::lkEvent, "after close");
    EXPECT_TRUE(events.reports.empty());
}

TEST_F(LogTest, LogErrorWritesOnlyWithLogDebug)
{
    // These bits let ordinary lines through, so the missing file shows that LogError asks for
    // LogDebug in particular.
    config::Settings().LogLevel = config::LogInOut | config::LogFiles;
    log::LogError("NetSessionEnumNT", 53);
    EXPECT_FALSE(fs::exists(RunFile()));
    config::Settings().LogLevel = config::LogDebug;
    log::LogError("NetSessionEnumNT", 53);
    log::LogError("getHostByName", -11001);
    log::LogError("x", 0x80000000L);  // a 32-bit code, shown signed
    // The call's own words end the entry's line: one line per entry, its
    // breaks escaped and a trailing one dropped.
    log::LogError("NetSessionDelNT", 5, "smbcontrol needs root\n");
    // The break in the middle becomes the four characters \x0a, while the CR LF at the end is
    // dropped.
    log::LogError("NetFileEnumNT", 2140, "smbstatus: line one\nline two\r\n");
    // Empty words leave out the colon as well, so the line looks like one logged without them.
    log::LogError("NetSessionEnumNT", 5, "");
    EXPECT_EQ(ReadFile(RunFile()),
              "040315_142301 Hiba      - Hiba a NetSessionEnumNT függvényben #53\r\n"
              "040315_142301 Hiba      - Hiba a getHostByName függvényben #-11001\r\n"
              "040315_142301 Hiba      - Hiba a x függvényben #-2147483648\r\n"
              "040315_142301 Hiba      - Hiba a NetSessionDelNT függvényben #5: smbcontrol needs root\r\n"
              "040315_142301 Hiba      - Hiba a NetFileEnumNT függvényben #2140: smbstatus: line one\\x0aline two\r\n"
              "040315_142301 Hiba      - Hiba a NetSessionEnumNT függvényben #5\r\n");
}

TEST_F(LogTest, SettingsLineNamesTheOptionsAndTheProgramVersion)
{
    fakes::FakeOs os;
    os.exePath = VARDOLIN_EXE;
    // Declared after os and so destroyed before it; the fake is still alive when the guard ends.
    platform::ScopedInstall<platform::Os> osGuard(os);
    struct Case {
        int level;
        bool tcp, smart, resolve;
        const char* text;
    };
    // The bracket after TCPIP=BE tells SmartTcpIp, szűkített for true and teljes for false. With
    // WatchTcpIp off it is left out, even though the last case has SmartTcpIp set.
    const Case cases[] = {
        {21, true, true, false, "Log opciók: szint=21,TCPIP=BE (szűkített),névfeloldás=KI,Verzió: 2.0 build 312 beta"},
        {8, true, false, true, "Log opciók: szint=8,TCPIP=BE (teljes),névfeloldás=BE,Verzió: 2.0 build 312 beta"},
        {31, false, true, false, "Log opciók: szint=31,TCPIP=KI,névfeloldás=KI,Verzió: 2.0 build 312 beta"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        // The clock stands still, so each case writes to the same file, which must hold its line
        // alone for the comparison.
        fs::remove(RunFile());
        auto& s = config::Settings();
        s.LogLevel = std::uint8_t(c.level);
        s.WatchTcpIp = c.tcp;
        s.SmartTcpIp = c.smart;
        s.ResolveHost = c.resolve;
        config::LogSettings();
        EXPECT_EQ(ReadFile(RunFile()), std::string("040315_142301 Esemény   - ") + c.text + "\r\n");
    }
}
