#include "service/ServiceLink.h"

#include "platform/Win32Errors.h"

namespace vardolin::service {

using namespace platform;

namespace {
// A reading of a large server takes the service minutes at worst (its own
// limit on smbstatus is ten); a kick waits for the server to confirm.
constexpr int kReadingMs = 11 * 60 * 1000;
constexpr int kActionMs = 120 * 1000;
}  // namespace

class ServiceLink::Server_ final : public SambaServer {
public:
    explicit Server_(ServiceLink& link) : link_(link) {}
    Reading Read(ReadingLevel level) override { return link_.Read(level); }
    Result EndClientSessions(const std::string& client) override
    {
        if (!link_.ServiceWrites() && link_.State() != LinkState::NotRunning)
            return link_.direct_.EndClientSessions(client);
        return link_.SessionDel(client);
    }

private:
    ServiceLink& link_;
};

// The window reads the table itself (the owners it may see are its user's
// own; root's window: all); a close goes through the service when one
// answers or writes for this machine.
class ServiceLink::Tcp_ final : public TcpTable {
public:
    explicit Tcp_(ServiceLink& link) : link_(link) {}
    void Read(TcpReading& reading, bool owners) override { link_.directTcp_.Read(reading, owners); }
    Result Close(const Connection& connection) override
    {
        if (!link_.ServiceWrites() && link_.State() != LinkState::NotRunning)
            return link_.directTcp_.Close(connection);
        return Result::Failed(link_.TcpDel(connection));
    }

private:
    ServiceLink& link_;
};

ServiceLink::ServiceLink(std::string socketPath, SambaServer& direct, TcpTable& directTcp, bool runsAsRoot)
    : direct_(direct), directTcp_(directTcp), root_(runsAsRoot), readings_(socketPath), actions_(socketPath),
      server_(std::make_unique<Server_>(*this)), tcp_(std::make_unique<Tcp_>(*this))
{
    state_ = root_ ? LinkState::Direct : LinkState::NotRunning;
}

// Defined here because the unique_ptr members need Net_ and Ip_ complete to destroy them, and the
// header only declares them.
ServiceLink::~ServiceLink() = default;

SambaServer& ServiceLink::Server() { return *server_; }
TcpTable& ServiceLink::Tcp() { return *tcp_; }

// Waits two seconds at most and changes nothing without a granted access: root stays Direct,
// others stay NotRunning until TakeReading learns more.
void ServiceLink::Probe()
{
    const auto hello = readings_.Call([](std::int64_t id) { return HelloRequest(id); }, 2000);
    if (hello && hello->access) {
        state_ = LinkState::Attached;
        attachedOnce_ = true;
    }
}

Reading ServiceLink::Read(ReadingLevel level)
{
    // One try per reading: a service that is not there costs a refused
    // connect.
    auto answer = readings_.Call([](std::int64_t id) { return ReadingRequest(id); }, kReadingMs);
    if (answer && answer->reading) {
        state_ = LinkState::Attached;
        attachedOnce_ = true;
        Reading& r = *answer->reading;
        // The service shows this user only who is connected: the full
        // reading is refused, as the server would refuse it.
        if (level == ReadingLevel::Full && r.level == ReadingLevel::Restricted)
            return UnreadableReading(ERROR_ACCESS_DENIED, {});
        return level == ReadingLevel::Restricted && r.level == ReadingLevel::Full ? RestrictedView(r) : std::move(r);
    }
    if (attachedOnce_) {
        // Gone or restarting: nothing is known about the server, so nothing
        // read before is taken as gone; the next poll looks again.
        state_ = LinkState::Lost;
        return UnreadableReading(ERROR_INVALID_DATA, "the monitor service at " + readings_.Path() + " does not answer");
    }
    if (root_) {
        state_ = LinkState::Direct;
        return direct_.Read(level);
    }
    state_ = LinkState::NotRunning;
    return UnreadableReading(ERROR_SERVICE_NOT_ACTIVE, "no monitor service answers at " + readings_.Path());
}

Result ServiceLink::SessionDel(const std::string& client)
{
    const auto answer = actions_.Call([&](std::int64_t id) { return SessionDelRequest(id, "\\\\" + client); },
                                      kActionMs);
    if (!answer || !answer->code)
        return Result::Failed(ERROR_SERVICE_NOT_ACTIVE,
                              answer ? answer->message : "the monitor service does not answer");
    return Result{*answer->code, answer->diag};
}

std::uint32_t ServiceLink::TcpDel(const Connection& connection)
{
    const auto answer = actions_.Call([&](std::int64_t id) { return TcpDelRequest(id, connection); }, kActionMs);
    if (!answer || !answer->code)
        return ERROR_SERVICE_NOT_ACTIVE;
    return *answer->code;
}

std::optional<SaveOutcome> ServiceLink::SaveSettings(const SettingsValues& values)
{
    const auto answer = actions_.Call([&](std::int64_t id) { return SettingsSaveRequest(id, values); }, kActionMs);
    if (!answer)
        return std::nullopt;
    if (!answer->code)
        return SaveOutcome{ERROR_INVALID_DATA, answer->message};
    return SaveOutcome{*answer->code, answer->diag};
}

}  // namespace vardolin::service
