// The single-instance guard's parts that run in one process, the parameter
// text rule, the signal bridge and the general error report of the
// application object.
#include <QDataStream>
#include <QFile>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTest>
#include <unistd.h>

#include <csignal>

#include "MainWindowFixture.h"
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
    ui::TMainInstance guard(name);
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
    ui::TMainInstance guard(name);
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
    ui::TMainInstance guard(name);
    EXPECT_TRUE(guard.Claim({"vardolin", "/secret"}));
    EXPECT_FALSE(guard.Listening());
    QTest::qWait(100);
    EXPECT_EQ(connections, 0);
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
