#include <gtest/gtest.h>

#include <fstream>
#include <random>

#include "support/FileText.h"
#include "fakes/Fakes.h"
#include "res/VersionBlock.h"
#include "res/VersionText.h"
#include "support/TempFolder.h"

using namespace vardolin;
using res::VersionTextOfBlock;

TEST(VersionText, BothLayouts)
{
    struct Case {
        std::uint16_t a, b, c, d;
        const char* text;
    } cases[] = {
        {2, 0, 1, 400, "2.0 build 400 final"},
        {3, 1, 0, 7, "3.1 build 7"},
        {2, 0, 2, 312, "2.0 build 312 beta"},
    };
    for (auto c : cases) {
        auto b32 = res::MakeVersionBlock32(c.a, c.b, c.c, c.d);
        auto b16 = res::MakeVersionBlock16(c.a, c.b, c.c, c.d);
        EXPECT_EQ(VersionTextOfBlock(b32.data(), b32.size()), c.text);
        EXPECT_EQ(VersionTextOfBlock(b16.data(), b16.size()), c.text);
    }
}

TEST(VersionText, ThroughThePlatformCalls)
{
    fakes::FakeVersionInfo vi;
    platform::ScopedInstall<platform::VersionInfo> v(vi);
    EXPECT_EQ(res::VersionText("/x"), "");  // no block
    auto b = res::MakeVersionBlock32(2, 0, 1, 400);
    vi.block.assign(b.begin(), b.end());
    EXPECT_EQ(res::VersionText("/x"), "2.0 build 400 final");
    vi.failRead = true;
    EXPECT_EQ(res::VersionText("/x"), "");
}

TEST(VersionText, BlocksThatLieGiveNothing)
{
    auto good = res::MakeVersionBlock32(2, 0, 2, 312);
    std::vector<unsigned char> b(good.begin(), good.end());

    // Truncated: every prefix shorter than the block's own length.
    for (std::size_t n = 0; n < b.size(); ++n)
        EXPECT_EQ(VersionTextOfBlock(b.data(), n), "") << n;

    auto lie = b;
    lie[0] = 0xFF;  // claims 255 bytes of 92
    EXPECT_EQ(VersionTextOfBlock(lie.data(), lie.size()), "");
    lie = b;
    lie[0] = 40;  // claims to end before its fixed part
    EXPECT_EQ(VersionTextOfBlock(lie.data(), lie.size()), "");
    lie = b;
    lie[40] ^= 1;  // no signature
    EXPECT_EQ(VersionTextOfBlock(lie.data(), lie.size()), "");
    lie = b;
    lie[8] = 'X';  // wrong key
    EXPECT_EQ(VersionTextOfBlock(lie.data(), lie.size()), "");
    EXPECT_EQ(VersionTextOfBlock(nullptr, 100), "");

    // Random garbage never reads outside its buffer (ASan builds check this).
    std::mt19937 rng(7);
    for (int i = 0; i < 5000; ++i) {
        std::vector<unsigned char> g(rng() % 128);
        for (auto& x : g)
            x = static_cast<unsigned char>(rng());
        if (g.size() >= 2) {
            g[0] = static_cast<unsigned char>(g.size());
            g[1] = 0;
        }
        (void)VersionTextOfBlock(g.data(), g.size());
    }
}

namespace {
// In the test's own folder: two runs at once write files of their own.
std::string TempFile(const vardolin::testsupport::TempFolder& dir, const std::string& name, const std::string& content)
{
    const std::string path = (dir.Path() / name).string();
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
    return path;
}
}  // namespace

TEST(VersionText, ProgramsOwnExecutableCarriesItsBlock)
{
    EXPECT_EQ(res::VersionText(VARDOLIN_EXE), "2.0 build 312 beta");
}

TEST(VersionText, FilesWithoutABlockOrBrokenFiles)
{
    // This test program is an ELF file without a version section.
    EXPECT_EQ(res::VersionText("/proc/self/exe"), "");
    EXPECT_EQ(res::VersionText("/nonexistent/vardolin"), "");
    EXPECT_EQ(res::VersionText("/dev/null"), "");
    const vardolin::testsupport::TempFolder dir("vardolin-versiontext");
    ASSERT_FALSE(dir.Path().empty());
    EXPECT_EQ(res::VersionText(TempFile(dir, "text", "not an executable at all")), "");

    const std::string exe = FileText(VARDOLIN_EXE);
    ASSERT_GT(exe.size(), 4096u);
    for (std::size_t cut : {std::size_t(16), std::size_t(64), exe.size() / 2, exe.size() - 1})
        EXPECT_EQ(res::VersionText(TempFile(dir, "cut", exe.substr(0, cut))), "") << cut;

    // Garbled section headers: flip bytes across the header table.
    std::mt19937 rng(11);
    for (int i = 0; i < 50; ++i) {
        std::string g = exe;
        for (int k = 0; k < 64; ++k)
            g[g.size() - 1 - rng() % 4096] = char(rng());
        g[40 + rng() % 24] = char(rng());
        (void)res::VersionText(TempFile(dir, "garbled", g));
    }
}
