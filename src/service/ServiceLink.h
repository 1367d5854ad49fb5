#pragma once
// The window's way to the server: through the monitor service whenever one
// answers at its socket, else directly (root) or not at all (anyone else,
// who is told the service is not running). It is the file server and the
// IP helper the window's engine is given, so every part of the window works
// the same either way: a reading comes from the service as it would from
// the server, a kick goes to the service and comes back with the code the
// server would give. The TCP table is read
// here: any user may read it, and it is the same table the service would.
#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "platform/SambaServer.h"
#include "platform/TcpTable.h"
#include "service/ServiceClient.h"
#include "service/ServerReading.h"
#include "service/SettingsSave.h"

namespace vardolin::service {

enum class LinkState {
    Direct,      // no service; the window reads the server itself (root)
    NotRunning,  // no service, and the window may not read the server itself
    Attached,    // the service answers
    Lost,        // the service answered once and does not now: rows are kept
};

class ServiceLink {
public:
    ServiceLink(std::string socketPath, platform::SambaServer& direct, platform::TcpTable& directTcp, bool runsAsRoot);
    ~ServiceLink();
    ServiceLink(const ServiceLink&) = delete;
    ServiceLink& operator=(const ServiceLink&) = delete;

    platform::SambaServer& Server();
    platform::TcpTable& Tcp();

    // Looks for the service now (the program does this before anything is
    // logged, so that an attached window writes no line at all).
    void Probe();
    LinkState State() const { return state_.load(); }
    // Whether the service writes this machine's log files and system-log
    // lines: from the first answer on, for the rest of the run.
    bool ServiceWrites() const { return attachedOnce_.load(); }
    // Counts the connections to the service the polls have made; the window
    // asks for the full session list again after each new one, since the
    // new connection's right may be another.
    std::uint64_t ConnectionsMade() const { return readings_.ConnectionsMade(); }

    // A reading from the service (cut down to the level asked), or from the
    // server itself when the window reads it directly.
    platform::Reading Read(platform::ReadingLevel level);
    platform::Result SessionDel(const std::string& client);
    std::uint32_t TcpDel(const platform::Connection& connection);
    // A save of the window's values by the service, whose settings file is
    // root's: nothing when no service answers (the window then saves the
    // files itself, as root does without a service), else how it went.
    std::optional<SaveOutcome> SaveSettings(const SettingsValues& values);
    // Why a socket found where the service should be was not trusted, so
    // that the window works without it; "" when none was refused.
    std::string Distrust() const { return readings_.Distrust(); }

private:
    class Server_;
    class Tcp_;
    platform::SambaServer& direct_;
    platform::TcpTable& directTcp_;
    bool root_;
    ServiceClient readings_;
    ServiceClient actions_;
    std::atomic<LinkState> state_{LinkState::Direct};
    std::atomic<bool> attachedOnce_{false};
    std::unique_ptr<Server_> server_;
    std::unique_ptr<Tcp_> tcp_;
};

}  // namespace vardolin::service
