#pragma once
// The window's way to the server: through the monitor service whenever one
// answers at its socket, else directly (root) or not at all (anyone else,
// who is told the service is not running). It is the server library and the
// IP helper the window's engine is given, so every part of the window works
// the same either way: the enumerations answer from the service's reading
// as they would from the library's own, a kick goes to the service and
// comes back with the code the library would give. The TCP table is read
// here: any user may read it, and it is the same table the service would.
#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "platform/TcpTable.h"
#include "platform/NetApi.h"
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
    ServiceLink(std::string socketPath, platform::NetApi32& direct, platform::TcpTable& directTcp, bool runsAsRoot);
    ~ServiceLink();
    ServiceLink(const ServiceLink&) = delete;
    ServiceLink& operator=(const ServiceLink&) = delete;

    platform::NetApi32& Net();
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

    std::uint32_t TakeReading();
    std::uint32_t SessionDel(const std::string& unc, std::string& diag);
    std::uint32_t TcpDel(const platform::Connection& connection);
    // A save of the window's values by the service, whose settings file is
    // root's: nothing when no service answers (the window then saves the
    // files itself, as root does without a service), else how it went.
    std::optional<SaveOutcome> SaveSettings(const SettingsValues& values);
    const ReadingAnswers& Answers() const { return answers_; }
    // Why a socket found where the service should be was not trusted, so
    // that the window works without it; "" when none was refused.
    std::string Distrust() const { return readings_.Distrust(); }

private:
    class Net_;
    class Tcp_;
    platform::NetApi32& direct_;
    platform::TcpTable& directTcp_;
    bool root_;
    ServiceClient readings_;
    ServiceClient actions_;
    ReadingAnswers answers_;
    std::atomic<LinkState> state_{LinkState::Direct};
    std::atomic<bool> attachedOnce_{false};
    std::unique_ptr<Net_> net_;
    std::unique_ptr<Tcp_> tcp_;
};

}  // namespace vardolin::service
