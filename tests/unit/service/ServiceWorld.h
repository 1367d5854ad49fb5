/*
 * Puts a real ServiceServer behind a socket inside a test, while the data it serves comes from
 * fakes the test can fill. ServiceTest makes a fresh folder and socket path for each test, and
 * RunningService listens on the path it is given between Start and Stop. Once moved to its thread,
 * the server is reached only through blocking calls queued there, so each result is complete when
 * the call returns.
 */
#pragma once
// A service over fakes of the file server and the TCP table, serving on
// a socket in the test's own folder from a thread with its own event loop,
// and windows' links to it.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QMetaObject>
#include <QThread>
#include <filesystem>
#include <memory>
#include <string>

#include "fakes/FakeSambaServer.h"
#include "fakes/FakeTcpTable.h"
#include "platform/LocalSocket.h"
#include "service/ReadingBroker.h"
#include "service/ServiceServer.h"

namespace vardolin::servicetest {

inline platform::Session S(const std::string& c, const std::string& u, std::uint32_t opens, std::uint32_t secs)
{
    return fakes::SessionOf(c, u, opens, secs);
}

inline platform::OpenFile F(std::uint32_t id, const std::string& path, const std::string& user)
{
    return fakes::FileOf(id, path, user);
}

// The service: started by Start, ended by Stop or the destructor.
class RunningService {
public:
    RunningService(platform::SambaServer& samba, platform::TcpTable& ip, std::string path, service::Access access,
                   service::ServerLimits limits = {})
        : broker_(samba), ip_(ip), path_(std::move(path)), access_(access), limits_(limits)
    {
    }
    ~RunningService() { Stop(); }

    bool Start()
    {
        std::string why;
        // When this fails no thread has been made yet, so a later Stop returns at once and removes
        // no socket file.
        const int fd = platform::ListenAt(path_, why);
        if (fd < 0) {
            ADD_FAILURE() << why;
            return false;
        }
        thread_ = std::make_unique<QThread>();
        const service::Access access = access_;
        // Each peer gets the same access, whoever connects. The lambda keeps its own copy, so the
        // service's thread does not read this object's field.
        server_ = new service::ServiceServer(
            broker_, ip_, [access](const platform::PeerCredentials&) { return access; }, limits_);
        if (saver_)
            server_->SetSettingsSaver(saver_);
        server_->moveToThread(thread_.get());
        thread_->start();
        bool ok = false;
        // The thread must already be running, or this call would wait for ever. Because it blocks,
        // the references to ok, fd and why stay valid while Listen uses them.
        QMetaObject::invokeMethod(
            server_, [&] { ok = server_->Listen(fd, why); }, Qt::BlockingQueuedConnection);
        EXPECT_TRUE(ok) << why;
        return ok;
    }
    void Stop()
    {
        if (!thread_)
            return;
        // The server is deleted on the thread it lives on, and before quit: with the event loop
        // ended, nothing would take the queued call and Stop would hang.
        QMetaObject::invokeMethod(
            server_, [this] { delete server_; }, Qt::BlockingQueuedConnection);
        server_ = nullptr;
        thread_->quit();
        thread_->wait();
        thread_.reset();
        platform::RemoveSocketFile(path_);
    }
    std::size_t Connections()
    {
        std::size_t n = 0;
        QMetaObject::invokeMethod(
            server_, [&] { n = server_->Connections(); }, Qt::BlockingQueuedConnection);
        return n;
    }
    service::ReadingBroker& Broker() { return broker_; }
    // How the service stores a settings-save; given before Start. Called on
    // the service's thread.
    void SaveWith(service::ServiceServer::SettingsSaver saver) { saver_ = std::move(saver); }

private:
    service::ReadingBroker broker_;
    platform::TcpTable& ip_;
    std::string path_;
    service::Access access_;
    service::ServerLimits limits_;
    service::ServiceServer::SettingsSaver saver_;
    std::unique_ptr<QThread> thread_;
    service::ServiceServer* server_ = nullptr;
};

class ServiceTest : public ::testing::Test {
protected:
    fakes::FakeSambaServer server;
    fakes::FakeTcpTable tcp;
    std::filesystem::path dir;
    std::string socket;

    void SetUp() override
    {
        std::string t = (std::filesystem::temp_directory_path() / "vardolin-svc-XXXXXX").string();
        // mkdtemp writes the folder's real name over the X's in t, so dir may be taken from t only
        // after this.
        ASSERT_NE(mkdtemp(t.data()), nullptr);
        dir = t;
        socket = (dir / "vardolin.sock").string();
    }
    void TearDown() override
    {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

}  // namespace vardolin::servicetest
