#pragma once
// The service's file server: every reading of the server goes through here,
// whoever asks (the service's own poll, any number of clients), and
// readings asked for while one is being taken share it. So the server is
// read at most once at a time, and a client's answer is never older than
// the reading in flight when it asked.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include "platform/SambaServer.h"

namespace vardolin::service {

class ReadingBroker final : public platform::SambaServer {
public:
    explicit ReadingBroker(platform::SambaServer& inner) : inner_(inner) {}

    // A full reading that ended after this call began: the one in flight, or
    // a new one.
    std::shared_ptr<const platform::Reading> Fresh();
    // The last reading when it ended less than maxAge ago, else Fresh(): so
    // clients asking back to back cost the server no more than the poll.
    std::shared_ptr<const platform::Reading> Recent(std::chrono::milliseconds maxAge);
    std::shared_ptr<const platform::Reading> Latest() const;

    // A fresh reading, cut down to the level asked.
    platform::Reading Read(platform::ReadingLevel level) override;
    platform::Result EndClientSessions(const std::string& client) override { return inner_.EndClientSessions(client); }

private:
    platform::SambaServer& inner_;
    mutable std::mutex mutex_;
    std::condition_variable done_;
    std::shared_ptr<const platform::Reading> latest_;
    bool inFlight_ = false;
    std::uint64_t taken_ = 0;
    std::chrono::steady_clock::time_point takenAt_;
};

}  // namespace vardolin::service
