// Files root saves: the settings store, Ports.dat, the autostart entry and
// the events file are written without following a link at their names, with
// their final mode, and only into folders that are root's alone.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QtCore/QDir>
#include <QtCore/QTemporaryDir>

#include <fstream>
#include <functional>
#include <sstream>

#include "config/ExceptionList.h"
#include "config/PortNames.h"
#include "config/Settings.h"
#include "fakes/Fakes.h"
#include "history/HistoryStore.h"
#include "platform/linux/LinuxRegistry.h"
#include "platform/linux/RegularFile.h"
#include "service/EventStream.h"

using namespace vardolin;
using namespace vardolin::platform;

namespace {

std::string ReadFile(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

struct stat LinkStat(const std::string& path)
{
    struct stat st {};
    ::lstat(path.c_str(), &st);
    return st;
}

class RootSaves : public ::testing::Test {
public:
    QTemporaryDir tmp;
    fakes::FakeDialogs dialogs;
    fakes::FakeOs os;
    ScopedInstall<Dialogs> dialogsGuard{dialogs};
    ScopedInstall<Os> osGuard{os};
    RegistryPlaces places;
    std::unique_ptr<Registry> store;
    std::optional<ScopedInstall<Registry>> storeGuard;
    std::string shadow;  // stands for /etc/shadow: what a planted link names

    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "root's saves are tried as root";
        ASSERT_TRUE(tmp.isValid());
        places = {Dir() + "etc/vardolin/registry.reg", Dir() + "xdg/autostart", Dir() + "sounds"};
        os.exePath = Dir() + "bin/vardolin";
        ASSERT_TRUE(QDir().mkpath(QString::fromStdString(Dir() + "etc/vardolin")));
        ASSERT_TRUE(QDir().mkpath(QString::fromStdString(places.autostartDir)));
        ASSERT_TRUE(QDir().mkpath(QString::fromStdString(Dir() + "bin")));
        ASSERT_TRUE(QDir().mkpath(QString::fromStdString(Dir() + "secret")));
        shadow = Dir() + "secret/shadow";
        std::ofstream(shadow) << "root:*:19000::::::\n";
        ASSERT_EQ(::chmod(shadow.c_str(), 0640), 0);
        config::Settings() = config::ProgramSettings{};
        config::ExceptionTable().Clear();
        NewRun();
    }
    // A new start of the program: the store reads its file afresh.
    void NewRun()
    {
        storeGuard.reset();
        store = MakeFileRegistry(places);
        storeGuard.emplace(*store);
    }
    void TearDown() override
    {
        storeGuard.reset();
        config::ExceptionTable().Clear();
        config::PortTable().Clear();
    }
    std::string Dir() const { return tmp.path().toStdString() + "/"; }
    void ExpectShadowUntouched()
    {
        EXPECT_EQ(ReadFile(shadow), "root:*:19000::::::\n");
        const struct stat st = LinkStat(shadow);
        EXPECT_EQ(st.st_mode & 07777, 0640u);
        EXPECT_EQ(st.st_uid, 0u);
    }
};

struct Saver {
    const char* what;
    std::function<std::string(RootSaves&)> file;
    std::function<bool()> save;
    const char* old;  // an earlier save's bytes
};

std::vector<Saver> Savers()
{
    return {
        {"settings", [](RootSaves& t) { return t.places.file; }, [] { return config::SaveSettings(); },
         "Windows Registry Editor Version 5.00\r\n\r\n"},
        {"port names", [](RootSaves&) { return config::PortsFileName(); },
         [] {
             config::PortTable().Assign({{"21", "ftp", ""}});
             return config::WritePortTable();
         },
         "22,ssh,\r\n"},
        {"autostart entry", [](RootSaves& t) { return t.places.autostartDir + "/vardolin.desktop"; },
         [] {
             config::Settings().AutoStart = true;
             return config::SaveSettings();
         },
         "[Desktop Entry]\nType=Application\nName=Vardolin\nExec=/old/vardolin\n"},
    };
}

}  // namespace

// A link planted at the name: the save refuses, says why, and neither the
// link nor what it names changes.
TEST_F(RootSaves, ALinkAtTheNameIsNeitherFollowedNorReplaced)
{
    for (const Saver& s : Savers()) {
        SCOPED_TRACE(s.what);
        dialogs.shown.clear();
        NewRun();
        const std::string file = s.file(*this);
        ASSERT_EQ(::symlink(shadow.c_str(), file.c_str()), 0);
        EXPECT_FALSE(s.save());
        ASSERT_FALSE(dialogs.shown.empty());
        EXPECT_NE(dialogs.shown[0].text.find("symbolic link"), std::string::npos) << dialogs.shown[0].text;
        EXPECT_TRUE(S_ISLNK(LinkStat(file).st_mode));
        ExpectShadowUntouched();
        ::unlink(file.c_str());
        config::Settings().AutoStart = false;
    }
}

// A save made under a narrow umask and over an older group-writable file
// gives the file its final mode, 0644, root's.
TEST_F(RootSaves, EveryFileGetsItsFinalMode)
{
    const mode_t umaskBefore = ::umask(077);
    for (const Saver& s : Savers()) {
        SCOPED_TRACE(s.what);
        dialogs.shown.clear();
        NewRun();
        const std::string file = s.file(*this);
        std::ofstream(file) << s.old;
        ASSERT_EQ(::chmod(file.c_str(), 0664), 0);
        EXPECT_TRUE(s.save());
        EXPECT_TRUE(dialogs.shown.empty()) << dialogs.shown[0].text;
        const struct stat st = LinkStat(file);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_mode & 07777, 0644u);
        EXPECT_EQ(st.st_uid, 0u);
        EXPECT_NE(ReadFile(file), s.old);
    }
    ::umask(umaskBefore);
}

// Root writes only into a folder that is root's and that no one else may
// change; the sticky bit makes a shared folder safe, as /tmp is.
TEST_F(RootSaves, RootWritesOnlyIntoAFolderOfItsOwn)
{
    struct Case {
        const char* what;
        uid_t owner;
        mode_t mode;
        bool link;
        bool writes;
    };
    const Case cases[] = {
        {"root's 0755", 0, 0755, false, true},
        {"a member's folder", 65534, 0755, false, false},
        {"group-writable (an older install's 2775)", 0, 02775, false, false},
        {"world-writable", 0, 0777, false, false},
        {"world-writable with the sticky bit", 0, 01777, false, true},
        {"a link to root's folder", 0, 0755, true, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string real = Dir() + "folder" + std::to_string(n++);
        ASSERT_EQ(::mkdir(real.c_str(), 0700), 0);
        ASSERT_EQ(::chown(real.c_str(), c.owner, 0), 0);
        ASSERT_EQ(::chmod(real.c_str(), c.mode), 0);
        std::string folder = real;
        if (c.link) {
            folder = real + "-link";
            ASSERT_EQ(::symlink(real.c_str(), folder.c_str()), 0);
        }
        std::string why;
        const int rc = ReplaceRegularFile(folder + "/registry.reg", "data", 0644, why);
        EXPECT_EQ(rc == 0, c.writes) << why;
        EXPECT_EQ(ReadFile(real + "/registry.reg"), c.writes ? "data" : "");
        if (!c.writes) {
            EXPECT_NE(why.find(folder), std::string::npos) << why;
        }
        // Nothing else is left in the folder, whatever happened.
        EXPECT_EQ(
            QDir(QString::fromStdString(real)).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(),
            c.writes ? 1 : 0);
    }
}

// The events file and the history store: a link at the name is refused, and
// a new file is 0640 from its creation, under any umask.
TEST_F(RootSaves, TheEventsFileAndTheHistoryStoreFollowNoLinkAndAre0640)
{
    const mode_t umaskBefore = ::umask(0);
    {
        const std::string events = Dir() + "events.jsonl";
        ASSERT_EQ(::symlink(shadow.c_str(), events.c_str()), 0);
        service::EventStream stream;
        std::string why;
        EXPECT_FALSE(stream.Open(events, why));
        EXPECT_NE(why.find(events), std::string::npos) << why;
        ExpectShadowUntouched();
        ::unlink(events.c_str());
        service::EventStream fresh;
        ASSERT_TRUE(fresh.Open(events, why)) << why;
        EXPECT_EQ(LinkStat(events).st_mode & 07777, 0640u);
    }
    {
        const std::string db = Dir() + "history.sqlite";
        ASSERT_EQ(::symlink(shadow.c_str(), db.c_str()), 0);
        history::HistoryStore linked;
        EXPECT_FALSE(linked.Open(db, history::HistoryStore::Mode::ReadWrite));
        ExpectShadowUntouched();
        ::unlink(db.c_str());
        history::HistoryStore store;
        ASSERT_TRUE(store.Open(db, history::HistoryStore::Mode::ReadWrite));
        for (const std::string& f : {db, db + "-wal", db + "-shm"}) {
            SCOPED_TRACE(f);
            EXPECT_EQ(LinkStat(f).st_mode & 07777, 0640u);
        }
    }
    ::umask(umaskBefore);
}
