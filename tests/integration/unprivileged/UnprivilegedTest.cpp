// The core run by an ordinary user (nobody, through setpriv), against the
// real services: the TCP table is read and shown, a settings save to a
// writable store works, saves that cannot write say so and keep the old
// files, and a poll whose server part is refused carries on. The Samba
// refusals (5, then level 10) and the TCP kick's "Access is denied!" as
// nobody are tested with their subsystems.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QtCore/QProcess>
#include <QtCore/QProcessEnvironment>
#include <QtCore/QTemporaryDir>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/FileText.h"
#include "support/PollerAccess.h"
#include "config/PortNames.h"
#include "config/Settings.h"
#include "engine/Poller.h"
#include "engine/ResolveLookup.h"
#include "fakes/FakeSound.h"
#include "fakes/Fakes.h"

using namespace vardolin;

namespace {

}  // namespace

// The part run as nobody; the folder comes from the parent.
TEST(UnprivilegedChild, WatchesTcpSavesWhereItMayAndSaysWhereItMayNot)
{
    const char* dir = std::getenv("VARDOLIN_UNPRIVILEGED_DIR");
    if (!dir)
        GTEST_SKIP() << "runs only as the child of Unprivileged.AsNobody";
    ASSERT_NE(::geteuid(), 0u);
    const std::string d = std::string(dir) + "/";
    fakes::FakeSound sound;
    fakes::FakeDialogs dialogs;
    fakes::FakeOs os;
    os.exePath = d + "locked/Vardolin";  // a folder only root may write
    platform::ScopedInstall<platform::Sound> g1{sound};
    platform::ScopedInstall<platform::Dialogs> g2{dialogs};
    platform::ScopedInstall<platform::Os> g3{os};
    engine::Poller poller;

    // The store in VARDOLIN_REGISTRY is this user's: the save works.
    config::LoadSettings(engine::ResolveLookup());
    config::Settings().ReadTimer = 17;
    config::Settings().LogPath = d + "logs/";
    config::Settings().LogLevel = config::LogInOut | config::LogDebug;
    config::Settings().WatchTcpIp = true;
    config::Settings().SmartTcpIp = false;
    EXPECT_TRUE(config::SaveSettings());
    EXPECT_TRUE(dialogs.shown.empty());
    EXPECT_NE(FileText(d + "registry.reg").find("\"ReadTimer\"=dword:00000011"), std::string::npos);

    // "Ports.dat" beside an executable in a folder it may not write.
    config::PortTable().Assign({{"22", "ssh", ""}});
    EXPECT_FALSE(config::WritePortTable());
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_NE(dialogs.shown[0].text.find(d + "locked/Ports.dat"), std::string::npos) << dialogs.shown[0].text;
    EXPECT_EQ(FileText(d + "locked/Ports.dat"), "80,http,\r\n");

    // A poll: the server part fails as it fails (no smbd here, or no
    // rights), the TCP table is read all the same and shows our connection.
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    socklen_t len = sizeof a;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
    const int client = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    const std::string port = std::to_string(ntohs(a.sin_port));
    poller.PollSessions();
    ASSERT_TRUE(PollerAccess::Sessions(poller));
    bool seen = false;
    const auto& t = poller.Sessions();
    for (int i = 0; i < t.Count; ++i)
        seen = seen || t.Users[std::size_t(i)].rfind(port + "»", 0) == 0 ||
               t.Users[std::size_t(i)].find("»" + port) != std::string::npos;
    EXPECT_TRUE(seen) << "the loopback connection to port " << port << " is not in the table";
    ::close(client);
    ::close(listener);
}

// A second child: the store is a root-owned file in a locked folder.
TEST(UnprivilegedChild, ASaveIntoAStoreItMayNotWriteSaysSoAndKeepsIt)
{
    const char* dir = std::getenv("VARDOLIN_UNPRIVILEGED_LOCKED_STORE");
    if (!dir)
        GTEST_SKIP() << "runs only as the child of Unprivileged.AsNobody";
    fakes::FakeDialogs dialogs;
    platform::ScopedInstall<platform::Dialogs> g{dialogs};
    const std::string before = FileText(dir);
    config::LoadSettings(engine::ResolveLookup());
    EXPECT_EQ(config::Settings().ReadTimer, 9);
    config::Settings().ReadTimer = 30;
    EXPECT_FALSE(config::SaveSettings());
    ASSERT_FALSE(dialogs.shown.empty());
    EXPECT_NE(dialogs.shown[0].text.find("Permission denied"), std::string::npos) << dialogs.shown[0].text;
    // Where it tried, and how an ordinary user gets a file of their own.
    EXPECT_NE(dialogs.shown[0].text.find(dir), std::string::npos) << dialogs.shown[0].text;
    EXPECT_NE(dialogs.shown[0].text.find("VARDOLIN_REGISTRY="), std::string::npos) << dialogs.shown[0].text;
    EXPECT_EQ(FileText(dir), before);
}

// A third child: an installed copy (bin beside share/vardolin) whose
// settings folder, like /etc/vardolin, only root may write. The packaged
// table is read; the save into the settings folder is refused with the
// reason, creates nothing there and keeps the rows and the default.
TEST(UnprivilegedChild, AnInstalledCopysPortsSaveItMayNotWriteSaysSo)
{
    const char* dir = std::getenv("VARDOLIN_UNPRIVILEGED_INSTALLED");
    if (!dir)
        GTEST_SKIP() << "runs only as the child of Unprivileged.AsNobody";
    const std::string d = std::string(dir) + "/";
    fakes::FakeDialogs dialogs;
    fakes::FakeOs os;
    os.exePath = d + "inst/bin/vardolin";
    platform::ScopedInstall<platform::Dialogs> g1{dialogs};
    platform::ScopedInstall<platform::Os> g2{os};
    ASSERT_TRUE(config::LoadPortTable());
    ASSERT_EQ(config::PortTable().Rows(), (std::vector<config::TextTable::Row>{{"21", "ftp", ""}}));
    config::PortTable().AddRow({"22", "ssh", ""});
    EXPECT_FALSE(config::WritePortTable());
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_NE(dialogs.shown[0].text.find(d + "etc/Ports.dat"), std::string::npos) << dialogs.shown[0].text;
    EXPECT_NE(dialogs.shown[0].text.find("Permission denied"), std::string::npos) << dialogs.shown[0].text;
    EXPECT_FALSE(std::filesystem::exists(d + "etc/Ports.dat"));
    EXPECT_EQ(FileText(d + "inst/share/vardolin/Ports.dat"), "21,ftp\r\n");
    EXPECT_EQ(config::PortTable().RowCount(), 2);
}

TEST(Unprivileged, AsNobody)
{
    if (::geteuid() != 0 || ::access("/usr/bin/setpriv", X_OK) != 0)
        GTEST_SKIP() << "needs root and setpriv to become nobody";
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const std::string d = tmp.path().toStdString() + "/";
    ::chmod(tmp.path().toLocal8Bit().constData(), 0777);
    ASSERT_EQ(::mkdir((d + "locked").c_str(), 0755), 0);
    std::ofstream(d + "locked/Ports.dat") << "80,http,\r\n";
    std::ofstream(d + "locked/registry.reg")
        << "Windows Registry Editor Version "
           "5.00\n\n[HKEY_LOCAL_MACHINE\\SoftWare\\Vardolin]\n\"ReadTimer\"=dword:00000009\n";
    ::chmod((d + "locked/registry.reg").c_str(), 0644);

    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    auto runChild = [&](const QString& filter, const QString& var, const std::string& value,
                        const std::string& registry) {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(var, QString::fromStdString(value));
        env.insert("VARDOLIN_REGISTRY", QString::fromStdString(registry));
        env.insert("VARDOLIN_AUTOSTART_DIR", QString::fromStdString(d + "autostart"));
        env.insert("VARDOLIN_SMB_CONF", QString::fromStdString(d + "no-smb.conf"));
        env.insert("LC_ALL", "C");
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start("setpriv", {"--reuid=nobody", "--regid=nogroup", "--clear-groups", QString::fromStdString(self),
                                "--gtest_filter=" + filter});
        EXPECT_TRUE(child.waitForFinished(60000));
        const std::string out = child.readAll().toStdString();
        EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << out;
        EXPECT_EQ(child.exitCode(), 0) << out;
        EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
    };
    runChild("UnprivilegedChild.Watches*", "VARDOLIN_UNPRIVILEGED_DIR", tmp.path().toStdString(), d + "registry.reg");
    runChild("UnprivilegedChild.ASave*", "VARDOLIN_UNPRIVILEGED_LOCKED_STORE", d + "locked/registry.reg",
             d + "locked/registry.reg");

    // The installed layout, root's: share/vardolin with the default table,
    // the settings folder without one.
    for (const char* folder : {"inst", "inst/bin", "inst/share", "inst/share/vardolin", "etc"})
        ASSERT_EQ(::mkdir((d + folder).c_str(), 0755), 0) << folder;
    std::ofstream(d + "inst/share/vardolin/Ports.dat") << "21,ftp\r\n";
    std::ofstream(d + "etc/registry.reg") << "Windows Registry Editor Version 5.00\n";
    runChild("UnprivilegedChild.AnInstalled*", "VARDOLIN_UNPRIVILEGED_INSTALLED", tmp.path().toStdString(),
             d + "etc/registry.reg");
}
