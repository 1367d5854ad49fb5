#include "service/ServiceLink.h"

#include "platform/Win32Errors.h"

namespace vardolin::service {

using namespace platform;

namespace {
// A reading of a large server takes the service minutes at worst (its own
// limit on smbstatus is ten); a kick waits for the server to confirm.
constexpr int kReadingMs = 11 * 60 * 1000;
constexpr int kActionMs = 120 * 1000;

std::string& ThreadDiagnostic()
{
    thread_local std::string diag;
    return diag;
}
}  // namespace

class ServiceLink::Net_ final : public NetApi32 {
public:
    explicit Net_(ServiceLink& link) : link_(link) {}
    bool LoadLibrary() override { return Routed() || link_.direct_.LoadLibrary(); }
    bool HasFunction(NetFunction f) override { return Routed() || link_.direct_.HasFunction(f); }
    void FreeLibrary() override
    {
        if (!Routed())
            link_.direct_.FreeLibrary();
    }
    std::uint32_t TakeReading() override { return link_.TakeReading(); }
    std::uint32_t NetSessionEnum(std::uint32_t level, NetApiBuffer& buffer, std::uint32_t pref, std::uint32_t& read,
                                 std::uint32_t& total) override
    {
        if (!Routed())
            return link_.direct_.NetSessionEnum(level, buffer, pref, read, total);
        const std::uint32_t rc = link_.answers_.NetSessionEnum(level, buffer, read, total);
        TellHeld(rc);
        return rc;
    }
    std::uint32_t NetFileEnum(const std::string& user, std::uint32_t level, NetApiBuffer& buffer, std::uint32_t pref,
                              std::uint32_t& read, std::uint32_t& total) override
    {
        if (!Routed())
            return link_.direct_.NetFileEnum(user, level, buffer, pref, read, total);
        const std::uint32_t rc = link_.answers_.NetFileEnum(user, level, buffer, read, total);
        TellHeld(rc);
        return rc;
    }
    std::uint32_t NetSessionDel(const std::string& unc) override
    {
        if (!link_.ServiceWrites() && link_.State() != LinkState::NotRunning)
            return link_.direct_.NetSessionDel(unc);
        return link_.SessionDel(unc, ThreadDiagnostic());
    }
    std::string LastDiagnostic() override { return Routed() ? ThreadDiagnostic() : link_.direct_.LastDiagnostic(); }

private:
    bool Routed() const { return link_.State() != LinkState::Direct; }
    void TellHeld(std::uint32_t rc)
    {
        const auto held = link_.answers_.Held();
        ThreadDiagnostic() = rc != NERR_Success && held ? held->diag : std::string();
    }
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

ServiceLink::ServiceLink(std::string socketPath, NetApi32& direct, TcpTable& directTcp, bool runsAsRoot)
    : direct_(direct),
      directTcp_(directTcp),
      root_(runsAsRoot),
      readings_(socketPath),
      actions_(socketPath),
      net_(std::make_unique<Net_>(*this)),
      tcp_(std::make_unique<Tcp_>(*this))
{
    state_ = root_ ? LinkState::Direct : LinkState::NotRunning;
}

ServiceLink::~ServiceLink() = default;

NetApi32& ServiceLink::Net() { return *net_; }
TcpTable& ServiceLink::Tcp() { return *tcp_; }

void ServiceLink::Probe()
{
    const auto hello = readings_.Call([](std::int64_t id) { return HelloRequest(id); }, 2000);
    if (hello && hello->access) {
        state_ = LinkState::Attached;
        attachedOnce_ = true;
    }
}

std::uint32_t ServiceLink::TakeReading()
{
    // One try per poll: a service that is not there costs a refused connect.
    const auto answer = readings_.Call([](std::int64_t id) { return ReadingRequest(id); }, kReadingMs);
    if (answer && answer->reading) {
        answers_.Hold(std::make_shared<ServerReading>(std::move(*answer->reading)));
        state_ = LinkState::Attached;
        attachedOnce_ = true;
        return answers_.Held()->result;
    }
    if (attachedOnce_) {
        // Gone or restarting: nothing is known about the server, so nothing
        // read before is taken as gone; the next poll looks again.
        answers_.Hold(std::make_shared<ServerReading>(
            UnreadableReading(ERROR_INVALID_DATA, "the monitor service at " + readings_.Path() + " does not answer")));
        state_ = LinkState::Lost;
        return ERROR_INVALID_DATA;
    }
    if (root_) {
        state_ = LinkState::Direct;
        return direct_.TakeReading();
    }
    answers_.Hold(std::make_shared<ServerReading>(UnreadableReading(
        ERROR_SERVICE_NOT_ACTIVE, "no monitor service answers at " + readings_.Path())));
    state_ = LinkState::NotRunning;
    return ERROR_SERVICE_NOT_ACTIVE;
}

std::uint32_t ServiceLink::SessionDel(const std::string& unc, std::string& diag)
{
    diag.clear();
    const auto answer = actions_.Call([&](std::int64_t id) { return SessionDelRequest(id, unc); }, kActionMs);
    if (!answer || !answer->code) {
        diag = answer ? answer->message : "the monitor service does not answer";
        return ERROR_SERVICE_NOT_ACTIVE;
    }
    diag = answer->diag;
    return *answer->code;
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
