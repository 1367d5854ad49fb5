// The single-instance guard's parts that run in one process, the parameter
// text rule, the signal bridge and the general error report of the
// application object.
#include <gtest/gtest.h>

#include <QDataStream>
#include <QFile>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTest>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <grp.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <functional>

#include "MainWindowApp.h"
#include "fakes/Fakes.h"
#include "ui/CommandLine.h"
#include "ui/widgets/MainInstance.h"
#include "ui/widgets/SignalBridge.h"

namespace vardolin::testing {
namespace {

struct ParameterCase {
    std::vector<std::string> args;  // without the program itself
    std::string text;
};

TEST(ParameterText, FollowsThePassCommandLineRule)
{
    const ParameterCase cases[] = {
        {{}, ""},
        {{"/x", "report.txt"}, "/x report.txt "},
        {{"C:\\Tools\\other.exe"}, ""},
        // A parameter holding .exe in any case drops itself and all before.
        {{"a", "b.ExE", "c", "d"}, "c d "},
        {{"first.exe", "second.EXE"}, ""},
        {{"x.exe.txt", "y"}, "y "},
        // No match across the blank between two parameters.
        {{"a.", "EXE"}, "a. EXE "},
        {{"árvíztűrő", "tükörfúrógép"}, "árvíztűrő tükörfúrógép "},
    };
    for (const auto& c : cases) {
        std::vector<std::string> argv{"vardolin"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        EXPECT_EQ(ui::ParameterText(argv), c.text) << ::testing::PrintToString(c.args);
    }
}

class InstanceTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString name;
    void SetUp() override
    {
        App();
        name = dir.path() + "/vardolin-test";
    }

    // A second start's frame as the guard writes it; the answer it gets.
    std::optional<quint32> Send(quint32 message, quint32 atom, const QByteArray& text)
    {
        QLocalSocket s;
        s.connectToServer(name);
        if (!s.waitForConnected(2000))
            return std::nullopt;
        QByteArray frame;
        QDataStream out(&frame, QIODevice::WriteOnly);
        out << message << atom << text;
        s.write(frame);
        s.flush();
        if (!QTest::qWaitFor([&] { return s.bytesAvailable() >= 4; }, 3000))
            return std::nullopt;
        QDataStream in(&s);
        quint32 reply = 99;
        in >> reply;
        return reply;
    }
};

TEST_F(InstanceTest, TheRunningCopyTakesMessage1125AndComesForward)
{
    ui::SingleInstance guard(name);
    ASSERT_TRUE(guard.Claim({"vardolin"}));
    ASSERT_TRUE(guard.Listening());
    std::vector<std::tuple<quint32, quint32, QString>> messages;
    int forward = 0;
    guard.onMessage = [&](std::uint32_t m, std::uint32_t a, const QString& t) { messages.emplace_back(m, a, t); };
    guard.onBringForward = [&] { ++forward; };

    EXPECT_EQ(Send(1125, 1, QByteArray("/x report.txt ")), std::optional<quint32>(0));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(std::get<0>(messages[0]), 1125u);
    EXPECT_EQ(std::get<2>(messages[0]).toStdString(), "/x report.txt ");
    EXPECT_EQ(forward, 1);
    // Without parameters no message, but the copy still comes forward.
    EXPECT_EQ(Send(0, 0, QByteArray()), std::optional<quint32>(0));
    EXPECT_EQ(messages.size(), 1u);
    EXPECT_EQ(forward, 2);
}

TEST_F(InstanceTest, OnlyTheOwnerMayConnectAndAStaleFileIsReplaced)
{
    // Something left at the socket's place refuses connections: taken over.
    {
        QFile leftover(name);
        ASSERT_TRUE(leftover.open(QIODevice::WriteOnly));
    }
    ui::SingleInstance guard(name);
    ASSERT_TRUE(guard.Claim({"vardolin"}));
    EXPECT_TRUE(guard.Listening());
    const QFileInfo socket(name);
    EXPECT_EQ(socket.permissions() & (QFile::ReadOther | QFile::WriteOther | QFile::ReadGroup | QFile::WriteGroup),
              QFile::Permissions());
}

TEST_F(InstanceTest, ASocketOfAnotherUserIsNeverTalkedTo)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to give a file to another user";
    // A stranger's server at our name: it would get our parameters and send
    // us away. The start runs on unguarded instead.
    QLocalServer stranger;
    ASSERT_TRUE(stranger.listen(name));
    ASSERT_EQ(chown(QFile::encodeName(name).constData(), 65534, 65534), 0);
    int connections = 0;
    QObject::connect(&stranger, &QLocalServer::newConnection, [&] { ++connections; });
    ui::SingleInstance guard(name);
    EXPECT_TRUE(guard.Claim({"vardolin", "/secret"}));
    EXPECT_FALSE(guard.Listening());
    QTest::qWait(100);
    EXPECT_EQ(connections, 0);
}

// What stands at a path before the start: nothing, a folder of ours (0700,
// or opened to 0755), another user's folder, a file, or a link to a
// private folder of ours elsewhere.
enum class Entry { None, Private, Open, Nobodys, File, Link };
enum class Pick { Xdg, Tmp, None };

struct FolderCase {
    const char* what;
    bool xdgSet;
    Entry xdg;        // at XDG_RUNTIME_DIR
    Entry own;        // at <temp>/vardolin-<uid>
    mode_t tempMode;  // of the temporary folder
    Pick want;
};

// Makes entry e at path; elsewhere is the link's target.
void Make(Entry e, const QString& path, const QString& elsewhere)
{
    const QByteArray p = QFile::encodeName(path);
    switch (e) {
    case Entry::None: return;
    case Entry::Private:
    case Entry::Open:
    case Entry::Nobodys:
        ASSERT_EQ(mkdir(p.constData(), 0700), 0);
        ASSERT_EQ(chmod(p.constData(), e == Entry::Open ? 0755 : 0700), 0);
        if (e == Entry::Nobodys) {
            ASSERT_EQ(chown(p.constData(), 65534, 65534), 0);
        }
        return;
    case Entry::File: ASSERT_TRUE(QFile(path).open(QIODevice::WriteOnly)); return;
    case Entry::Link: ASSERT_EQ(symlink(QFile::encodeName(elsewhere).constData(), p.constData()), 0); return;
    }
}

TEST(InstanceFolder, OnlyAFolderThatIsOursAloneHoldsTheSocket)
{
    const FolderCase cases[] = {
        {"XDG_RUNTIME_DIR set and ours, 0700", true, Entry::Private, Entry::None, 0700, Pick::Xdg},
        {"XDG_RUNTIME_DIR unset", false, Entry::None, Entry::None, 0700, Pick::Tmp},
        {"XDG_RUNTIME_DIR missing", true, Entry::None, Entry::None, 0700, Pick::Tmp},
        {"XDG_RUNTIME_DIR a file", true, Entry::File, Entry::None, 0700, Pick::Tmp},
        {"XDG_RUNTIME_DIR mode 0755", true, Entry::Open, Entry::None, 0700, Pick::Tmp},
        {"XDG_RUNTIME_DIR another user's", true, Entry::Nobodys, Entry::None, 0700, Pick::Tmp},
        {"XDG_RUNTIME_DIR a link to a folder of ours", true, Entry::Link, Entry::None, 0700, Pick::Tmp},
        {"our folder in the temporary folder from before", false, Entry::None, Entry::Private, 0700, Pick::Tmp},
        {"a link planted at our folder's name", false, Entry::None, Entry::Link, 0700, Pick::None},
        {"another user's folder at our folder's name", false, Entry::None, Entry::Nobodys, 0700, Pick::None},
        {"a file at our folder's name", false, Entry::None, Entry::File, 0700, Pick::None},
        {"our folder opened to others (0755)", false, Entry::None, Entry::Open, 0700, Pick::None},
        {"a temporary folder anyone may rename in", false, Entry::None, Entry::None, 0777, Pick::None},
        {"a temporary folder with the sticky bit (/tmp)", false, Entry::None, Entry::None, 01777, Pick::Tmp},
    };
    const uid_t uid = geteuid();
    for (const FolderCase& c : cases) {
        if ((c.xdg == Entry::Nobodys || c.own == Entry::Nobodys) && uid != 0) {
            std::printf("skipped without root: %s\n", c.what);
            continue;
        }
        SCOPED_TRACE(c.what);
        QTemporaryDir base;
        ASSERT_TRUE(base.isValid());
        const QString xdg = base.path() + "/xdg", tmp = base.path() + "/tmp",
                      own = tmp + "/vardolin-" + QString::number(uid), elsewhere = base.path() + "/elsewhere";
        const QByteArray o = QFile::encodeName(own);
        ASSERT_EQ(mkdir(QFile::encodeName(tmp).constData(), 0700), 0);
        ASSERT_EQ(chmod(QFile::encodeName(tmp).constData(), c.tempMode), 0);
        ASSERT_EQ(mkdir(QFile::encodeName(elsewhere).constData(), 0700), 0);
        ASSERT_NO_FATAL_FAILURE(Make(c.xdg, xdg, elsewhere));
        ASSERT_NO_FATAL_FAILURE(Make(c.own, own, elsewhere));

        const QString got = ui::SingleInstance::PrivateFolder(c.xdgSet ? xdg : QString(), tmp, uid);
        const QString want = c.want == Pick::Xdg ? xdg : c.want == Pick::Tmp ? own : QString();
        EXPECT_EQ(got.toStdString(), want.toStdString());
        struct stat st {};
        if (c.want == Pick::Tmp) {
            ASSERT_EQ(lstat(o.constData(), &st), 0);
            EXPECT_TRUE(S_ISDIR(st.st_mode));
            EXPECT_EQ(st.st_mode & 0777, 0700u);
            EXPECT_EQ(st.st_uid, uid);
        }
        if (c.want == Pick::Xdg) {
            EXPECT_NE(lstat(o.constData(), &st), 0) << "made a folder it does not use";
        }
        // Nothing is made or changed where a planted link points.
        EXPECT_TRUE(QDir(elsewhere).isEmpty());
        ASSERT_EQ(lstat(QFile::encodeName(elsewhere).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
    }
}

TEST_F(InstanceTest, ALinkAtTheSocketsNameIsNotFollowed)
{
    // A running copy's socket elsewhere, and a link to it at our name: a start
    // that followed it would hand over its parameters and end.
    const QString target = dir.path() + "/elsewhere";
    QLocalServer server;
    ASSERT_TRUE(server.listen(target));
    int connections = 0;
    QObject::connect(&server, &QLocalServer::newConnection, [&] { ++connections; });
    ASSERT_EQ(symlink(QFile::encodeName(target).constData(), QFile::encodeName(name).constData()), 0);
    ui::SingleInstance guard(name);
    EXPECT_TRUE(guard.Claim({"vardolin", "/secret"}));
    EXPECT_FALSE(guard.Listening());
    QTest::qWait(100);
    EXPECT_EQ(connections, 0);
    EXPECT_TRUE(QFileInfo(name).isSymLink()) << "the link was replaced by a socket of ours";

    // Without a private folder there is no name at all: the start runs.
    ui::SingleInstance unguarded{QString()};
    EXPECT_TRUE(unguarded.Claim({"vardolin"}));
    EXPECT_FALSE(unguarded.Listening());
}

// Runs body in a child process that has become nobody and ends with its
// result; the child's pid.
pid_t StartAsNobody(const std::function<int()>& body)
{
    const pid_t pid = fork();
    if (pid == 0) {
        if (setgroups(0, nullptr) != 0 || setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0)
            _exit(90);
        _exit(body());
    }
    return pid;
}

// The child's exit code, or -1 when it did not end in time (then it is
// killed). Events are handled meanwhile, so a guard in this process answers.
int Reap(pid_t pid)
{
    int status = 0;
    if (!QTest::qWaitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 10000)) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

sockaddr_un Address(const QString& path)
{
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    const QByteArray p = QFile::encodeName(path);
    std::memcpy(a.sun_path, p.constData(), std::min<std::size_t>(std::size_t(p.size()), sizeof a.sun_path - 1));
    return a;
}

TEST_F(InstanceTest, APeerOfAnotherUserIsRefusedOnEitherSide)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to become another user";
    // The folder and the socket opened to everyone, as an abstract name or a
    // careless folder would be: the user id of the peer is what holds.
    ASSERT_EQ(chmod(QFile::encodeName(dir.path()).constData(), 0777), 0);

    // The running copy: a start of another user gets no answer, no message
    // goes through and nothing comes forward.
    ui::SingleInstance guard(name);
    ASSERT_TRUE(guard.Claim({"vardolin"}));
    ASSERT_EQ(chmod(QFile::encodeName(name).constData(), 0777), 0);
    int messages = 0, forward = 0;
    guard.onMessage = [&](std::uint32_t, std::uint32_t, const QString&) { ++messages; };
    guard.onBringForward = [&] { ++forward; };
    QByteArray frame;
    QDataStream out(&frame, QIODevice::WriteOnly);
    out << quint32(1125) << quint32(1) << QByteArray("/x report.txt ");
    const sockaddr_un serverAddress = Address(name);
    const int client = Reap(StartAsNobody([&] {
        const int s = socket(AF_UNIX, SOCK_STREAM, 0);
        if (connect(s, reinterpret_cast<const sockaddr*>(&serverAddress), sizeof serverAddress) != 0)
            return 91;
        (void)!send(s, frame.constData(), std::size_t(frame.size()), MSG_NOSIGNAL);
        pollfd p{s, POLLIN, 0};
        if (poll(&p, 1, 5000) != 1)
            return 92;  // neither an answer nor an end
        char reply[4];
        return recv(s, reply, sizeof reply, 0) > 0 ? 93 : 0;
    }));
    EXPECT_EQ(client, 0);
    QTest::qWait(100);
    EXPECT_EQ(messages, 0);
    EXPECT_EQ(forward, 0);

    // A server of another user's at a name that looks like ours (its file
    // given to us afterwards): a new start sends it nothing and runs.
    const QString strangerName = dir.path() + "/vardolin-stranger";
    const sockaddr_un strangerAddress = Address(strangerName);
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t stranger = StartAsNobody([&] {
        close(ready[0]);
        const int s = socket(AF_UNIX, SOCK_STREAM, 0);
        if (bind(s, reinterpret_cast<const sockaddr*>(&strangerAddress), sizeof strangerAddress) != 0 ||
            listen(s, 4) != 0)
            return 91;
        (void)!write(ready[1], "r", 1);
        pollfd p{s, POLLIN, 0};
        if (poll(&p, 1, 10000) != 1)
            return 92;  // never connected: the lstat check alone refused it
        const int c = accept(s, nullptr, nullptr);
        // Whatever arrives before the other side hangs up.
        std::size_t got = 0;
        for (char buf[256];;) {
            pollfd q{c, POLLIN, 0};
            if (poll(&q, 1, 5000) != 1)
                return 93;  // the start neither spoke nor left
            const ssize_t n = recv(c, buf, sizeof buf, 0);
            if (n <= 0)
                break;
            got += std::size_t(n);
        }
        return got == 0 ? 0 : 94;
    });
    close(ready[1]);
    pollfd p{ready[0], POLLIN, 0};
    char r = 0;
    ASSERT_TRUE(poll(&p, 1, 5000) == 1 && read(ready[0], &r, 1) == 1) << "the stranger did not listen";
    close(ready[0]);
    ASSERT_EQ(chown(QFile::encodeName(strangerName).constData(), 0, 0), 0);
    ui::SingleInstance second(strangerName);
    EXPECT_TRUE(second.Claim({"vardolin", "/secret"}));
    EXPECT_FALSE(second.Listening());
    EXPECT_EQ(Reap(stranger), 0) << "92: never connected, 93: kept waiting, 94: got the parameters";
}

TEST(SignalBridge, SigtermBecomesOneQuitRequest)
{
    App();
    ui::SignalBridge bridge;
    QSignalSpy spy(&bridge, &ui::SignalBridge::quitRequested);
    std::raise(SIGTERM);
    EXPECT_TRUE(QTest::qWaitFor([&] { return spy.count() == 1; }, 2000));
    std::raise(SIGINT);
    QTest::qWait(300);
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(ui::SignalBridge::Received(), SIGINT);
}

class Thrower : public QObject {
public:
    bool event(QEvent* e) override
    {
        if (e->type() == QEvent::User)
            throw std::runtime_error("'abc' is not a valid integer value");
        return QObject::event(e);
    }
};

TEST(Application, AnErrorEscapingAHandlerIsReportedAndTheProgramGoesOn)
{
    App();
    fakes::FakeDialogs dialogs;
    platform::ScopedInstall<platform::Dialogs> d(dialogs);
    Thrower t;
    QEvent e(QEvent::User);
    EXPECT_FALSE(QCoreApplication::sendEvent(&t, &e));
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].text, "'abc' is not a valid integer value");
    EXPECT_EQ(dialogs.shown[0].flags & platform::MB_ICONMASK, unsigned(platform::MB_ICONERROR));
}

}  // namespace
}  // namespace vardolin::testing
