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

class ServiceLink::Ip_ final : public IpHelper {
public:
    explicit Ip_(ServiceLink& link) : link_(link) {}
    std::uint32_t GetTcpTable(MIB_TCPTABLE* table, std::uint32_t* size, int order) override
    {
        return link_.directIp_.GetTcpTable(table, size, order);
    }
    std::uint32_t SetTcpEntry(const MIB_TCPROW& row) override
    {
        if (!link_.ServiceWrites() && link_.State() != LinkState::NotRunning)
            return link_.directIp_.SetTcpEntry(row);
        return link_.TcpDel(row);
    }
    std::uint32_t GetTcp6Table(MIB_TCP6TABLE* table, std::uint32_t* size, int order) override
    {
        return link_.directIp_.GetTcp6Table(table, size, order);
    }
    std::uint32_t SetTcp6Entry(const MIB_TCP6ROW& row) override
    {
        if (!link_.ServiceWrites() && link_.State() != LinkState::NotRunning)
            return link_.directIp_.SetTcp6Entry(row);
        return link_.Tcp6Del(row);
    }
    // The owners a window may see are its user's own (root's window: all).
    std::uint32_t GetExtendedTcpTable(void* table, std::uint32_t* size, int order, std::uint32_t af,
                                      TCP_TABLE_CLASS tableClass) override
    {
        return link_.directIp_.GetExtendedTcpTable(table, size, order, af, tableClass);
    }

private:
    ServiceLink& link_;
};

ServiceLink::ServiceLink(std::string socketPath, SambaServer& direct, IpHelper& directIp, bool runsAsRoot)
    : direct_(direct),
      directIp_(directIp),
      root_(runsAsRoot),
      readings_(socketPath),
      actions_(socketPath),
      server_(std::make_unique<Server_>(*this)),
      ip_(std::make_unique<Ip_>(*this))
{
    state_ = root_ ? LinkState::Direct : LinkState::NotRunning;
}

ServiceLink::~ServiceLink() = default;

SambaServer& ServiceLink::Server() { return *server_; }
IpHelper& ServiceLink::Ip() { return *ip_; }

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
        return UnreadableReading(ERROR_INVALID_DATA,
                                 "the monitor service at " + readings_.Path() + " does not answer");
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
    const auto answer =
        actions_.Call([&](std::int64_t id) { return SessionDelRequest(id, "\\\\" + client); }, kActionMs);
    if (!answer || !answer->code)
        return Result::Failed(ERROR_SERVICE_NOT_ACTIVE,
                              answer ? answer->message : "the monitor service does not answer");
    return Result{*answer->code, answer->diag};
}

std::uint32_t ServiceLink::Tcp6Del(const MIB_TCP6ROW& row)
{
    const auto answer = actions_.Call([&](std::int64_t id) { return Tcp6DelRequest(id, row); }, kActionMs);
    if (!answer || !answer->code)
        return ERROR_SERVICE_NOT_ACTIVE;
    return *answer->code;
}

std::uint32_t ServiceLink::TcpDel(const MIB_TCPROW& row)
{
    const auto answer = actions_.Call([&](std::int64_t id) { return TcpDelRequest(id, row); }, kActionMs);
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
