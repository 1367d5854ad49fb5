/*
 * Each test starts from default settings and empty exception, port and log-name state, which live
 * outside the fixture and would otherwise carry over from one test to the next. Its members put
 * the fakes in place before SetUp runs, and SetUp then points the executable and log paths into
 * the temporary folder. A derived fixture that overrides SetUp or TearDown must call the one here.
 */
#pragma once
// The seam as the configuration sees it in unit tests: an in-memory
// registry, a scripted resolver, a recorded message box, and the
// executable placed in a temporary folder of the test's own.
#include <gtest/gtest.h>

#include <QtCore/QTemporaryDir>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "config/ExceptionList.h"
#include "config/PortNames.h"
#include "config/Settings.h"
#include "fakes/FakeRegistry.h"
#include "fakes/Fakes.h"
#include "log/Log.h"

namespace vardolin::test {

inline std::uint32_t Addr(const char* dotted) { return platform::inet_addr(dotted); }

class ConfigTest : public ::testing::Test {
protected:
    fakes::FakeRegistry reg;
    fakes::FakeOs os;
    fakes::FakeDialogs dialogs;
    fakes::FakeNameLookup resolver;
    fakes::FakeClock clock;
    // Declared after the fakes they refer to: members are destroyed in reverse order, so each
    // guard ends while its fake still exists.
    platform::ScopedInstall<platform::Registry> regGuard{reg};
    platform::ScopedInstall<platform::Os> osGuard{os};
    platform::ScopedInstall<platform::Dialogs> dialogsGuard{dialogs};
    platform::ScopedInstall<platform::NameLookup> wsGuard{resolver};
    platform::ScopedInstall<platform::Clock> clockGuard{clock};
    QTemporaryDir dir;

    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        os.exePath = Dir() + "vardolin";
        ::setenv("LC_ALL", "C", 1);
        config::Settings() = config::ProgramSettings{};
        // Must follow the reset above, which would overwrite it.
        config::Settings().LogPath = Dir();
        config::ExceptionTable().Clear();
        config::PortTable().Clear();
        log::ClearLogFileName();
    }
    void TearDown() override
    {
        config::ExceptionTable().Clear();
        config::PortTable().Clear();
        log::ClearLogFileName();
    }

    // Ends in a slash because callers append file names directly.
    std::string Dir() const { return dir.path().toStdString() + "/"; }

    static std::string ReadFile(const std::string& path)
    {
        // A file that cannot be opened reads as "", just like an empty one.
        std::ifstream f(path, std::ios::binary);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }
    static void WriteFile(const std::string& path, const std::string& bytes)
    {
        std::ofstream f(path, std::ios::binary);
        f << bytes;
    }
    // The run's log file, or "" when nothing was logged.
    std::string LogText() const
    {
        // Joined without a separator, so a test that changes LogPath must keep its final slash.
        return log::LogFileName().empty() ? std::string() : ReadFile(config::Settings().LogPath + log::LogFileName());
    }
    std::vector<std::vector<std::string>> ExceptionRows() const { return config::ExceptionTable().Rows(); }
};

}  // namespace vardolin::test
