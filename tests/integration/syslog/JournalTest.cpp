// Where systemd's journal runs, the system-log copy of a line goes there as
// a native entry (through libsystemd, as journald receives it) with what it
// is about in fields of their own, and not to syslog as well. The test
// takes journald's socket itself, as the syslog tests take /dev/log.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <optional>

#include "DevLog.h"
#include "config/Settings.h"
#include "fakes/Fakes.h"
#include "log/Log.h"
#include "support/TempFolder.h"

using namespace vardolin;
namespace fs = std::filesystem;

namespace {

// Binds the socket address journald would use, has the log writer send four lines, and compares
// the decoded fields of each entry with a table. JournalCapture owns the socket: Open must succeed
// before Next is called, and the destructor takes away whatever Open created. The capture is
// opened before the event source, so the socket exists by the time a line is written. A second
// capture on the syslog side shows that no copy of the lines went there.
constexpr const char* kJournalSocket = "/run/systemd/journal/socket";

// journald's socket for the length of a test, and the folders it needed.
class JournalCapture {
public:
    // Returns an empty string on success, otherwise the reason, which the test uses as its skip
    // message. An existing socket is left untouched, since binding over a running journald is not
    // possible.
    std::string Open()
    {
        if (geteuid() != 0)
            return "binding journald's socket needs root";
        if (fs::exists(kJournalSocket))
            return "a journal socket is there already";
        // Climbs from the socket's folder to the first one that exists, putting each missing
        // folder in front. With only /run present, made_ becomes /run/systemd,
        // /run/systemd/journal, so parents are created before their children.
        for (fs::path p = fs::path(kJournalSocket).parent_path(); !fs::exists(p); p = p.parent_path())
            made_.insert(made_.begin(), p);
        std::error_code ec;
        for (const auto& p : made_)
            if (!fs::create_directory(p, ec))
                return "cannot make " + p.string();
        fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::strcpy(a.sun_path, kJournalSocket);
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
            return std::string("bind: ") + std::strerror(errno);
        // Set only after a successful bind, so the destructor never unlinks a socket that belongs
        // to someone else.
        bound_ = true;
        return {};
    }
    ~JournalCapture()
    {
        if (fd_ >= 0)
            ::close(fd_);
        if (bound_)
            ::unlink(kJournalSocket);
        std::error_code ec;
        // Walks backwards because a folder can be removed only once it is empty: children go
        // before parents. Errors are ignored, as a folder may never have been made.
        for (auto it = made_.rbegin(); it != made_.rend(); ++it)
            fs::remove(*it, ec);
    }

    // The next entry's fields, within timeoutMs; the native protocol's two
    // forms: NAME=value\n, and NAME\n, a 64-bit little-endian length, the
    // bytes and \n for a value that holds a line break.
    std::optional<std::map<std::string, std::string>> Next(int timeoutMs)
    {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) != 1)
            return std::nullopt;
        std::string d(1 << 16, '\0');
        // On a datagram socket one recv takes one whole entry, so entries never run together in
        // the buffer.
        const ssize_t n = ::recv(fd_, d.data(), d.size(), 0);
        if (n <= 0)
            return std::nullopt;
        d.resize(std::size_t(n));
        std::map<std::string, std::string> fields;
        for (std::size_t at = 0; at < d.size();) {
            const std::size_t end = d.find('\n', at);
            if (end == std::string::npos)
                return std::nullopt;
            const std::string line = d.substr(at, end - at);
            // An equals sign before the line break marks the short form. Only the first one
            // splits, so a value may contain more of them.
            if (const auto eq = line.find('='); eq != std::string::npos) {
                fields[line.substr(0, eq)] = line.substr(eq + 1);
                at = end + 1;
                continue;
            }
            if (end + 9 > d.size())
                return std::nullopt;
            // Reads the length from its highest byte down, as the lowest comes first. For
            // VARDOLIN_COMPUTER at offset 0 holding EVIL, a line break and PC, end is 17, bytes 18
            // to 25 give 7, the value fills 26 to 32, and the next field starts at 34.
            std::uint64_t len = 0;
            for (int i = 7; i >= 0; --i)
                len = len << 8 | std::uint8_t(d[end + 1 + std::size_t(i)]);
            if (end + 9 + len + 1 > d.size())
                return std::nullopt;
            fields[line] = d.substr(end + 9, std::size_t(len));
            at = end + 9 + std::size_t(len) + 1;
        }
        return fields;
    }

private:
    std::vector<fs::path> made_;
    int fd_ = -1;
    bool bound_ = false;
};

TEST(Journal, ALineGoesToTheJournalWithWhatItIsAboutAndNotToSyslog)
{
    JournalCapture journal;
    if (const std::string why = journal.Open(); !why.empty())
        GTEST_SKIP() << why;
    vardolin::testing::DevLogCapture syslogSide;
    // A failure here does not skip the test; it only drops the syslog check at the end.
    const std::string noDevLog = syslogSide.Open();

    fakes::FakeDialogs dialogs;
    platform::ScopedInstall<platform::Dialogs> dialogsGuard(dialogs);
    vardolin::testsupport::TempFolder folder("vardolin-journal");
    ASSERT_FALSE(folder.Path().empty());
    const fs::path& dir = folder.Path();
    config::Settings() = config::ProgramSettings{};
    config::Settings().LogPath = dir.string() + "/";
    config::Settings().UserLanguage = config::kLanguageEnglish;
    config::Settings().LogLevel = config::LogInOut | config::LogFiles | config::LogEvent;
    log::ClearLogFileName();
    log::OpenEventSource(true);
    ASSERT_TRUE(log::HasEventSource());

    struct Case {
        int kind;
        std::string text;
        platform::EventSubject about;
        std::string message;
    };
    // Between them the cases leave each of computer, user, address and ports empty at least once
    // and filled at least once, so both branches of the field check run for all four.
    const Case cases[] = {
        {log::lkArrived, "/PC1/anna", {"arrived", "PC1", "anna", "192.0.2.7", ""}, "[4098] User login - /PC1/anna"},
        // A name with a line break travels whole, in the protocol's
        // length-prefixed form: it cannot make a field of its own.
        {log::lkLeft,
         "/EVIL\\x0aPC/bob >00:00:05",
         {"left", "EVIL\nPC", "bob", "", ""},
         "[4099] User logout - /EVIL\\x0aPC/bob >00:00:05"},
        {log::lkFileOpen,
         "anna >/srv/a.txt",
         {"file-opened", "", "anna", "", ""},
         "[4100] File open - anna >/srv/a.txt"},
        {log::lkArrived,
         "/192.0.2.9/50123»22",
         {"arrived", "192.0.2.9", "", "192.0.2.9", "50123»22"},
         "[4098] User login - /192.0.2.9/50123»22"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        log::WriteLog(c.kind, c.text, c.about);
        const auto entry = journal.Next(5000);
        ASSERT_TRUE(entry) << "no journal entry within 5 s";
        const auto& f = *entry;
        EXPECT_EQ(f.at("MESSAGE"), c.message);
        EXPECT_EQ(f.at("PRIORITY"), "6");
        EXPECT_EQ(f.at("SYSLOG_IDENTIFIER"), "Vardolin");
        EXPECT_EQ(f.at("SYSLOG_PID"), std::to_string(getpid()));
        // Takes the four digits after the bracket, 4098 from "[4098] User login", so a case's
        // message needs a four-digit id.
        EXPECT_EQ(f.at("VARDOLIN_EVENT_ID"), c.message.substr(1, 4));
        EXPECT_EQ(f.at("VARDOLIN_KIND"), c.about.kind);
        for (const auto& [name, value] :
             {std::pair{"VARDOLIN_COMPUTER", c.about.computer}, std::pair{"VARDOLIN_USER", c.about.user},
              std::pair{"VARDOLIN_ADDRESS", c.about.address}, std::pair{"VARDOLIN_PORTS", c.about.ports}}) {
            if (value.empty()) {
                EXPECT_EQ(f.count(name), 0u) << name << " is left out when empty";
            } else {
                EXPECT_EQ(f.at(name), value) << name;
            }
        }
    }
    // A zero timeout only looks at what is already queued; a line sent twice would leave an entry
    // here.
    EXPECT_FALSE(journal.Next(0)) << "one entry per line";
    if (noDevLog.empty()) {
        EXPECT_FALSE(syslogSide.Receive(300)) << "the journal's entries are not sent to syslog too";
    }

    log::CloseEventSource();
    config::Settings() = config::ProgramSettings{};
}

}  // namespace
