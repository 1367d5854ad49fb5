#pragma once
// The main window off screen over the fakes of every service it reaches.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <memory>

#include "MainWindowApp.h"
#include "config/ExceptionList.h"
#include "config/Settings.h"
#include "engine/OpenFiles.h"
#include "engine/Monitor.h"
#include "fakes/FakeEventLog.h"
#include "fakes/FakeSambaServer.h"
#include "fakes/FakeTcpTable.h"
#include "fakes/Fakes.h"
#include "log/Log.h"
#include "ui/SessionGridModel.h"
#include "ui/StringGridModel.h"
#include "ui/widgets/Application.h"
#include "ui/widgets/MainWindow.h"
#include "ui/widgets/OpenFilesWindow.h"
#include "ui/widgets/Windows.h"

namespace vardolin::testing {

class MainWindowTest : public ::testing::Test {
protected:
    fakes::FakeClock clock;
    fakes::FakeDialogs dialogs;
    fakes::FakeNameLookup resolver;
    fakes::FakeEventLog eventLog;
    fakes::FakeSambaServer samba;
    fakes::FakeTcpTable tcpTable;
    platform::ScopedInstall<platform::Clock> c{clock};
    platform::ScopedInstall<platform::Dialogs> d{dialogs};
    platform::ScopedInstall<platform::NameLookup> w{resolver};
    platform::ScopedInstall<platform::EventLog> e{eventLog};
    platform::ScopedInstall<platform::SambaServer> n{samba};
    platform::ScopedInstall<platform::TcpTable> i{tcpTable};
    engine::Monitor monitor;
    QTemporaryDir logDir;
    std::unique_ptr<ui::MainWindow> main;
    std::unique_ptr<ui::OpenFilesWindow> files;

    void SetUp() override
    {
        App();
        // Each test starts from no stored settings, whatever the last one saved.
        QFile::remove(RegistryFile());
        config::Settings() = config::ProgramSettings{};
        config::Settings().LogPath = logDir.path().toStdString() + "/";
        config::Settings().LogLevel = config::LogInOut;
        config::ExceptionTable().Clear();
        log::ClearLogFileName();
        main = std::make_unique<ui::MainWindow>(monitor);
        ui::Windows().Main = main.get();
        files = std::make_unique<ui::OpenFilesWindow>(monitor, main.get());
        ui::Windows().Files = files.get();
    }

    void TearDown() override
    {
        // Cleared first so the registry never points at a destroyed window; files goes before
        // main, whose pointer it was given.
        ui::Windows() = ui::AppWindows{};
        files.reset();
        main.reset();
        monitor.LiveFiles.reset();
    }

    engine::SessionTable& Live() { return *monitor.LiveSessions; }

    // A live table with rows (computer, user, time, opens, friend) and the
    // grid filled from it.
    struct Row {
        const char* computer;
        const char* user;
        const char* time;
        std::uint32_t opens;
        bool isFriend;
        // For a TCP row, the local address in network byte order, which a kick passes on; session
        // rows keep 0.
        std::uint32_t key = 0;
    };
    // The connection of a TCP/IP row written in numbers ("remote»local"
    // ports, a dotted partner, the key as the local address), as a reading
    // gives it beside the row.
    static void SetConnectionOf(engine::SessionTable& t, int row)
    {
        const std::string& users = t.Users[std::size_t(row)];
        const std::size_t sep = users.find(engine::kPortSeparator);
        if (sep == std::string::npos)
            return;
        platform::Connection c;
        c.state = platform::TcpState::Established;
        c.remote = platform::V4Endpoint(platform::inet_addr(t.Computers[std::size_t(row)]),
                                        std::uint16_t(std::stoi(users.substr(0, sep))));
        c.local = platform::V4Endpoint(t.Keys[row],
                                       std::uint16_t(std::stoi(users.substr(sep + engine::kPortSeparator.size()))));
        t.SetConnection(row, c);
    }

    void Fill(std::initializer_list<Row> rows)
    {
        auto t = std::make_unique<engine::SessionTable>();
        for (const Row& row : rows) {
            t->AddRow(row.computer, row.user, row.time, row.opens, 1, row.key);
            t->SetFriend(row.isFriend, t->Count - 1);
            SetConnectionOf(*t, t->Count - 1);
        }
        monitor.LiveSessions = std::move(t);
        main->ShowSessions(Live());
    }

    std::string Cell(int row, int column) const { return main->sessionCells->Cell(row, column).toStdString(); }

    std::string RegistryText() const
    {
        QFile f(RegistryFile());
        return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string();
    }

    // The run's log as written so far ("" when there is no file).
    std::string LogText() const
    {
        if (log::LogFileName().empty())
            return {};
        QFile f(logDir.path() + "/" + QString::fromStdString(log::LogFileName()));
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return f.readAll().toStdString();
    }
};

}  // namespace vardolin::testing
