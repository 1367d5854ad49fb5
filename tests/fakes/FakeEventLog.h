/*
 * Keeps what callers register, report and deregister in public vectors in call order, so a test
 * can compare them afterwards; only registration can be made to fail.
 */
#pragma once
// The system's event log as a recorder: every registration and report.
#include <string>
#include <vector>

#include "platform/EventLog.h"

namespace vardolin::fakes {

class FakeEventLog : public platform::EventLog {
public:
    struct Report {
        platform::EventSourceHandle source;
        std::uint16_t type, category;
        std::uint32_t id;
        std::vector<std::string> strings;
        // Filled by ReportEventAbout; ReportEventA leaves it value-initialised.
        platform::EventSubject about;
    };
    bool failRegister = false;
    std::vector<std::string> registered;  // source names asked for
    std::vector<platform::EventSourceHandle> deregistered;
    std::vector<Report> reports;

    platform::EventSourceHandle RegisterEventSourceA(const std::string& sourceName) override
    {
        registered.push_back(sourceName);
        // The name is recorded even when the call fails. The size is taken after the push, so the
        // first handle is 0x5001 and the second 0x5002; 0 is returned only for a failure.
        return failRegister ? 0 : platform::EventSourceHandle(0x5000 + registered.size());
    }
    bool ReportEventA(platform::EventSourceHandle source, std::uint16_t type, std::uint16_t category, std::uint32_t id,
                      const std::vector<std::string>& strings) override
    {
        reports.push_back({source, type, category, id, strings, {}});
        return true;
    }
    bool ReportEventAbout(platform::EventSourceHandle source, std::uint16_t type, std::uint16_t category,
                          std::uint32_t id, const std::vector<std::string>& strings,
                          const platform::EventSubject& about) override
    {
        reports.push_back({source, type, category, id, strings, about});
        return true;
    }
    bool DeregisterEventSource(platform::EventSourceHandle source) override
    {
        // Any handle is accepted and recorded, also one never given out or already deregistered.
        deregistered.push_back(source);
        return true;
    }
};

}  // namespace vardolin::fakes
