#include <QtCore/QDir>

#include <set>

#include "ConfigFixture.h"
#include "config/ProgramFolders.h"

using namespace vardolin;
using namespace vardolin::config;

namespace {

// Installed or not, decided from the executable's path and the folders that
// exist; the data folder follows.
TEST(ProgramFolders, InstalledOnlyInABinFolderBesideItsShareFolder)
{
    struct Case {
        const char* exe;
        std::set<std::string> folders;
        bool installed;
        const char* exeFolder;
        const char* dataFolder;
    };
    const Case cases[] = {
        {"/usr/bin/vardolin", {"/usr/share/vardolin"}, true, "/usr/bin/", "/usr/share/vardolin/"},
        {"/opt/vardolin/bin/vardolin",
         {"/opt/vardolin/share/vardolin"},
         true,
         "/opt/vardolin/bin/",
         "/opt/vardolin/share/vardolin/"},
        {"/bin/vardolin", {"/share/vardolin"}, true, "/bin/", "/share/vardolin/"},
        // A build tree: the executable at the top of the build folder.
        {"/work/build/vardolin",
         {"/work/share/vardolin", "/work/build/share/vardolin"},
         false,
         "/work/build/",
         "/work/build/"},
        // In a bin folder, but nothing installed beside it (a copied folder).
        {"/home/u/bin/vardolin", {"/home/u/share"}, false, "/home/u/bin/", "/home/u/bin/"},
        // "bin" only as the end of a longer folder name.
        {"/opt/vardolinbin/vardolin",
         {"/opt/vardolinshare/vardolin", "/opt/share/vardolin"},
         false,
         "/opt/vardolinbin/",
         "/opt/vardolinbin/"},
        {"vardolin", {"share/vardolin"}, false, "./", "./"},
    };
    for (const Case& c : cases) {
        const ProgramFolders f = FindProgramFolders(c.exe,
                                                    [&](const std::string& p) { return c.folders.count(p) > 0; });
        EXPECT_EQ(f.installed, c.installed) << c.exe;
        EXPECT_EQ(f.exeFolder, c.exeFolder) << c.exe;
        EXPECT_EQ(f.dataFolder, c.dataFolder) << c.exe;
        EXPECT_EQ(DefaultLogFolder(f), c.installed ? std::string("/var/log/vardolin/") : f.exeFolder) << c.exe;
    }
}

TEST(ProgramFolders, PortsTableOfAnInstalledCopyPrefersTheUsersOwn)
{
    const ProgramFolders installed{true, "/usr/bin/", "/usr/share/vardolin/"};
    const ProgramFolders buildTree{false, "/work/build/", "/work/build/"};
    const std::string settings = "/etc/vardolin/registry.reg";
    struct Case {
        const ProgramFolders* folders;
        std::set<std::string> files;
        const char* read;
        const char* save;
    };
    const Case cases[] = {
        {&installed,
         {"/etc/vardolin/Ports.dat", "/usr/bin/Ports.dat", "/usr/share/vardolin/Ports.dat"},
         "/etc/vardolin/Ports.dat",
         "/etc/vardolin/Ports.dat"},
        // An older setup's table beside the executable is still read.
        {&installed,
         {"/usr/bin/Ports.dat", "/usr/share/vardolin/Ports.dat"},
         "/usr/bin/Ports.dat",
         "/etc/vardolin/Ports.dat"},
        {&installed, {"/usr/share/vardolin/Ports.dat"}, "/usr/share/vardolin/Ports.dat", "/etc/vardolin/Ports.dat"},
        // None at all: the packaged default's name, whose absence the load
        // takes as an empty table.
        {&installed, {}, "/usr/share/vardolin/Ports.dat", "/etc/vardolin/Ports.dat"},
        {&buildTree, {"/etc/vardolin/Ports.dat"}, "/work/build/Ports.dat", "/work/build/Ports.dat"},
    };
    for (const Case& c : cases) {
        const PortsFiles p = ChoosePortsFiles(*c.folders, settings,
                                              [&](const std::string& f) { return c.files.count(f) > 0; });
        EXPECT_EQ(p.read, c.read) << c.files.size();
        EXPECT_EQ(p.save, c.save) << c.files.size();
    }
}

// The same through the real folders: an installed layout in a temporary
// folder, the settings file in an etc folder of its own.
class InstalledPorts : public test::ConfigTest {
protected:
    void SetUp() override
    {
        test::ConfigTest::SetUp();
        ASSERT_TRUE(QDir().mkpath(QString::fromStdString(Dir() + "bin")));
        ASSERT_TRUE(QDir().mkpath(QString::fromStdString(Dir() + "share/vardolin")));
        os.exePath = Dir() + "bin/vardolin";
        reg.storeFile = Dir() + "etc/registry.reg";
        WriteFile(Dir() + "share/vardolin/Ports.dat", "21,ftp\r\n");
    }
};

TEST_F(InstalledPorts, ReadsThePackagedDefaultAndSavesIntoTheSettingsFolder)
{
    ASSERT_TRUE(LoadPortTable());
    ASSERT_EQ(PortTable().RowCount(), 1);
    PortTable().AddRow({"25", "smtp", ""});
    ASSERT_TRUE(WritePortTable()) << (dialogs.shown.empty() ? "" : dialogs.shown.back().text);
    EXPECT_EQ(ReadFile(Dir() + "etc/Ports.dat"), "21,ftp,\r\n25,smtp,\r\n");
    EXPECT_EQ(ReadFile(Dir() + "share/vardolin/Ports.dat"), "21,ftp\r\n");  // the default stays as shipped
    EXPECT_FALSE(QFile::exists(QString::fromStdString(Dir() + "bin/Ports.dat")));
    ASSERT_TRUE(LoadPortTable());
    EXPECT_EQ(PortTable().RowCount(), 2);
    EXPECT_EQ(PortName(25), "smtp");
}

TEST_F(InstalledPorts, ASaveThatCannotMakeTheSettingsFolderSaysSoAndKeepsTheRows)
{
    WriteFile(Dir() + "etc", "not a folder");
    ASSERT_TRUE(LoadPortTable());
    PortTable().SetCell(0, pcName, "ftp-data");
    EXPECT_FALSE(WritePortTable());
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_NE(dialogs.shown[0].text.find(Dir() + "etc/Ports.dat"), std::string::npos) << dialogs.shown[0].text;
    EXPECT_EQ(PortTable().Cell(0, pcName), "ftp-data");
    EXPECT_EQ(ReadFile(Dir() + "etc"), "not a folder");
}

}  // namespace
