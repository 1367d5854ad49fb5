// The Samba configuration as Samba itself takes it, from Samba's testparm:
// include lines with substitutions are followed as smbd follows them, and
// a testparm that runs away is cut off and not believed.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/linux/SambaConfig.h"
#include "support/TempFolder.h"
#include "platform/linux/SambaReading.h"
#include "platform/linux/SambaServer.h"

using namespace vardolin::platform::samba;
namespace fs = std::filesystem;

namespace {

struct ConfigFolder {
    vardolin::testsupport::TempFolder folder{"vardolin-smbconf"};
    const fs::path& path = folder.Path();
    void Write(const std::string& name, const std::string& text) const { std::ofstream(path / name) << text; }
};

bool Has(const std::vector<std::string>& v, const std::string& x)
{
    return std::find(v.begin(), v.end(), x) != v.end();
}

}  // namespace

TEST(SambaConfig, IncludesWithSubstitutionsAreFollowedAsSambaFollowsThem)
{
    if (access("/usr/bin/testparm", X_OK) != 0)
        GTEST_SKIP() << "testparm is not installed (Debian package samba-common-bin)";
    ConfigFolder dir;
    ASSERT_FALSE(dir.path.empty());
    const std::string d = dir.path.string();
    // %L is the server's own NetBIOS name: the included file is VCFGTEST.conf.
    dir.Write("smb.conf", "[global]\n"
                          "   netbios name = VCFGTEST\n"
                          "   include = " +
                              d +
                              "/%L.conf\n"
                              "[direct]\n"
                              "   path = " +
                              d +
                              "/direct/\n"
                              "[homes]\n"
                              "   read only = no\n");
    dir.Write("VCFGTEST.conf", "[global]\n"
                               "   pid directory = " +
                                   d +
                                   "/pids\n"
                                   "[included]\n"
                                   "   path = " +
                                   d +
                                   "/included\n"
                                   "[peruser]\n"
                                   "   path = " +
                                   d + "/users/%U\n");
    const std::string conf = d + "/smb.conf";

    const ConfigText config = ReadConfig(conf);
    EXPECT_TRUE(config.effective) << config.why;
    const std::vector<std::string> shares = SharePaths(config);
    EXPECT_TRUE(Has(shares, d + "/direct")) << ::testing::PrintToString(shares);
    EXPECT_TRUE(Has(shares, d + "/included")) << ::testing::PrintToString(shares);
    // A path that differs by user is not one known path.
    EXPECT_EQ(shares.size(), 2u) << ::testing::PrintToString(shares);
    EXPECT_EQ(PidDirectory(config), d + "/pids");
    EXPECT_EQ(PidDirectory(conf), d + "/pids");

    // The file alone cannot tell: the include names a substitution.
    std::ifstream in(conf);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_FALSE(Has(SharePathsFromText(text, conf), d + "/included"));
    EXPECT_EQ(PidDirectoryFromText(text, conf), "");
}

// A testparm (first on the search path) that writes without end: it is
// killed at the size limit, and the file itself is read instead.
TEST(SambaConfig, ARunawayTestparmIsCutOffAndTheFileReadInstead)
{
    ConfigFolder dir;
    ASSERT_FALSE(dir.path.empty());
    const std::string d = dir.path.string();
    fs::create_directories(dir.path / "bin");
    dir.Write("bin/testparm", "#!/bin/sh\nexec yes '[flood]'\n");
    chmod((dir.path / "bin" / "testparm").c_str(), 0755);
    dir.Write("smb.conf", "[global]\n   pid directory = " + d + "/pids\n[one]\n   path = " + d + "/one\n");

    const char* old = getenv("PATH");
    const std::string saved = old ? old : "";
    setenv("PATH", (d + "/bin:" + saved).c_str(), 1);
    const ConfigText config = ReadConfig(d + "/smb.conf");
    setenv("PATH", saved.c_str(), 1);

    EXPECT_FALSE(config.effective);
    EXPECT_EQ(config.why, "testparm wrote more than " + std::to_string(kTestparmBytes) + " bytes");
    EXPECT_EQ(SharePaths(config), std::vector<std::string>{d + "/one"});
    EXPECT_EQ(PidDirectory(config), d + "/pids");
}
