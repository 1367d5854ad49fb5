#pragma once
// The service's server library: every reading of the server goes through
// here, whoever asks (the service's own poll, any number of clients), and
// readings asked for while one is being taken share it. So the server is
// read at most once at a time, a client's answer is never older than the
// reading in flight when it asked, and the enumerations of a reading answer
// from that reading alone.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include "platform/NetApi.h"
#include "service/ServerReading.h"

namespace vardolin::service {

class ReadingBroker final : public platform::NetApi32 {
public:
    explicit ReadingBroker(platform::NetApi32& inner) : inner_(inner) {}

    // A reading that ended after this call began: the one in flight, or a
    // new one.
    std::shared_ptr<const ServerReading> Fresh();
    // The last reading when it ended less than maxAge ago, else Fresh(): so
    // clients asking back to back cost the server no more than the poll.
    std::shared_ptr<const ServerReading> Recent(std::chrono::milliseconds maxAge);
    std::shared_ptr<const ServerReading> Latest() const { return answers_.Held(); }

    bool LoadLibrary() override { return inner_.LoadLibrary(); }
    bool HasFunction(platform::NetFunction f) override { return inner_.HasFunction(f); }
    void FreeLibrary() override { inner_.FreeLibrary(); }
    std::uint32_t TakeReading() override { return Fresh()->result; }
    std::uint32_t NetSessionEnum(std::uint32_t level, platform::NetApiBuffer& buffer, std::uint32_t,
                                 std::uint32_t& entriesRead, std::uint32_t& totalEntries) override
    {
        return answers_.NetSessionEnum(level, buffer, entriesRead, totalEntries);
    }
    std::uint32_t NetFileEnum(const std::string& userName, std::uint32_t level, platform::NetApiBuffer& buffer,
                              std::uint32_t, std::uint32_t& entriesRead, std::uint32_t& totalEntries) override
    {
        return answers_.NetFileEnum(userName, level, buffer, entriesRead, totalEntries);
    }
    std::uint32_t NetSessionDel(const std::string& uncClientName) override;
    std::string LastDiagnostic() override;

private:
    platform::NetApi32& inner_;
    ReadingAnswers answers_;
    std::mutex mutex_;
    std::condition_variable done_;
    bool inFlight_ = false;
    std::uint64_t taken_ = 0;
    std::chrono::steady_clock::time_point takenAt_;
};

}  // namespace vardolin::service
