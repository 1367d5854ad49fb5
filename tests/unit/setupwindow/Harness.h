/*
 * Builds the surroundings a settings window needs before a test makes one. SetUp fills a temporary
 * folder with two language modules and puts a few values into the fake registry; MakeSetup then
 * creates the window, so a test changes files or stored values before calling it. The settings,
 * the tables and the language module are shared by the whole process, so TearDown puts them back
 * once the window is gone; otherwise one test would show through in the next.
 */
#pragma once
// The settings window's world for one test: an executable folder of its
// own (a copy of the program with its language modules, Ports.dat, logs),
// an in-memory registry, and fakes for message boxes, sound and the resolver.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <deque>
#include <memory>
#include <optional>

#include "App.h"
#include "config/ExceptionList.h"
#include "config/Language.h"
#include "config/PortNames.h"
#include "config/Settings.h"
#include "config/widgets/SetupWindow.h"
#include "engine/LanguageSwitch.h"
#include "engine/Monitor.h"
#include "fakes/FakeRegistry.h"
#include "fakes/FakeSound.h"
#include "fakes/Fakes.h"
#include "log/Log.h"

namespace vardolin::testing {

// Scripted answers of the window's three common dialogs.
struct ScriptedSetupDialogs : config::SetupDialogs {
    // A test sets these beforehand; while one is unset, its dialog returns nullopt.
    std::optional<QString> saveAnswer, openAnswer;
    std::optional<QColor> colorAnswer;
    struct Asked {
        QString kind, title, filter, fileName, folder;
        QColor start, firstCustom;
    };
    // One entry per dialog opened, in the order of the calls; the fields a kind of dialog does not
    // receive stay default.
    std::vector<Asked> asked;
    std::optional<QString> SaveLogFile(QWidget*, const QString& title, const QString& filter, const QString& fileName,
                                       const QString& folder) override
    {
        asked.push_back({"save", title, filter, fileName, folder, {}, {}});
        return saveAnswer;
    }
    std::optional<QString> OpenSoundFile(QWidget*, const QString& filter, const QString& folder) override
    {
        asked.push_back({"open", {}, filter, {}, folder, {}, {}});
        return openAnswer;
    }
    std::optional<QColor> ChooseColor(QWidget*, const QColor& start, const QColor& firstCustom) override
    {
        asked.push_back({"color", {}, {}, {}, {}, start, firstCustom});
        return colorAnswer;
    }
};

inline const char* kProduct = "SoftWare\\Vardolin";

class SetupHarness : public ::testing::Test {
protected:
    QTemporaryDir dir;
    fakes::FakeOs os;
    fakes::FakeDialogs dialogs;
    fakes::FakeSound sound;
    fakes::FakeNameLookup resolver;
    fakes::FakeRegistry registry;
    ScriptedSetupDialogs setupDialogs;
    // The guards stand after the fakes they refer to: members are destroyed in reverse order, so
    // each guard goes before its fake.
    platform::ScopedInstall<platform::Os> osGuard{os};
    platform::ScopedInstall<platform::Dialogs> dialogsGuard{dialogs};
    platform::ScopedInstall<platform::Sound> soundGuard{sound};
    platform::ScopedInstall<platform::NameLookup> resolverGuard{resolver};
    platform::ScopedInstall<platform::Registry> registryGuard{registry};
    engine::Monitor monitor;
    std::unique_ptr<config::SettingsWindow> setup;

    void SetUp() override
    {
        App();
        ASSERT_TRUE(dir.isValid());
        os.exePath = Folder() + "vardolin";
        for (const char* m : {"vardolin.ENU", "vardolin.HUN"})
            ASSERT_TRUE(QFile::copy(QStringLiteral(VARDOLIN_BINARY_DIR "/") + m, Q(Folder() + m))) << m;
        // Stored settings, so the first-run entries of the exception list
        // stay out of the way; Hungarian unless a test says otherwise.
        registry.Put(kProduct, "ReadTimer", platform::RegDword(3));
        registry.Put(kProduct, "UserLanguage", platform::RegDword(config::kLanguageHungarian));
        registry.Put(kProduct, "LogPath", platform::RegString(Folder() + "logs/"));
        QDir().mkpath(Q(Folder() + "logs"));
    }

    void TearDown() override
    {
        // The window goes first, while the monitor and the global tables still stand. The body
        // must bear being run twice, since one test also calls it between its cases.
        setup.reset();
        config::SetLanguageSwitchListener({});
        config::SetResourceModule(nullptr);
        config::ExceptionTable().Clear();
        config::PortTable().Clear();
        config::Settings() = config::ProgramSettings{};
        config::SetupOptions() = config::SettingsWindowOptions{};
        log::ClearLogFileName();
        QCoreApplication::sendPostedEvents();
    }

    static QString Q(const std::string& s) { return QString::fromStdString(s); }
    std::string Folder() const { return dir.path().toStdString() + "/"; }
    void WritePorts(const std::string& text)
    {
        QFile f(Q(Folder() + "Ports.dat"));
        // A failed ASSERT leaves only this helper; the test that called it goes on.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text.data(), qint64(text.size()));
    }
    std::string ReadFile(const std::string& path) const
    {
        QFile f(Q(path));
        // The marker tells an absent file from an empty one, which gives an empty string.
        if (!f.open(QIODevice::ReadOnly))
            return "<missing>";
        return f.readAll().toStdString();
    }
    void MakeSetup()
    {
        // An older window held here is destroyed only after the new one is built; reset setup
        // first if the two must not overlap.
        setup = std::make_unique<config::SettingsWindow>(monitor);
        setup->SetDialogs(&setupDialogs);
        QCoreApplication::sendPostedEvents();
    }
    std::optional<std::uint32_t> StoredDword(const std::string& name) const
    {
        // Nothing stored under the name gives nullopt, which a test can tell from a stored zero.
        const platform::RegData* d = registry.Get(kProduct, name);
        return d ? platform::RegDwordValue(*d) : std::nullopt;
    }
};

}  // namespace vardolin::testing
