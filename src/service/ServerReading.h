#pragma once
// One reading of the file server as the server functions answer it: the
// session list at both levels and every open file, each with its own result
// code. The service takes one and sends it to its clients; a client answers
// its enumerations from the one it last received, so a poll's sessions and
// open files are one moment of the server on both sides of the socket.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/NetApi.h"

namespace vardolin::service {

struct ServerReading {
    std::uint32_t result = platform::NERR_Success;  // what taking the reading gave
    std::uint32_t result502 = platform::NERR_Success;
    std::vector<platform::SESSION_INFO_502> sessions502;
    std::uint32_t result10 = platform::NERR_Success;
    std::vector<platform::SESSION_INFO_10> sessions10;
    std::uint32_t resultFiles = platform::NERR_Success;
    std::vector<platform::FILE_INFO_3> files;  // every open, unfiltered
    std::string diag;                          // the server's words beside a failure
};

// The reading taken from a library's latest reading, at every level (level
// 10 as the level-502 list without its counts whenever that one was read).
ServerReading ReadingOf(platform::NetApi32& net);

// What a client without the full right may see: the level-10 sessions; the
// level-502 list and the open files answer "access denied".
ServerReading RestrictedView(const ServerReading& full);

// A reading that says nothing about the server (the service could not be
// asked): every list answers ERROR_INVALID_DATA, so nothing read before is
// taken as gone.
ServerReading UnreadableReading(std::uint32_t result, const std::string& diag);

// Answers NetSessionEnum and NetFileEnum from a held reading, as the server
// library would from its own: the session levels 502 and 10, the open files
// at level 3 filtered by user ignoring case.
class ReadingAnswers {
public:
    void Hold(std::shared_ptr<const ServerReading> reading);
    std::shared_ptr<const ServerReading> Held() const;
    std::uint32_t NetSessionEnum(std::uint32_t level, platform::NetApiBuffer& buffer, std::uint32_t& entriesRead,
                                 std::uint32_t& totalEntries) const;
    std::uint32_t NetFileEnum(const std::string& userName, std::uint32_t level, platform::NetApiBuffer& buffer,
                              std::uint32_t& entriesRead, std::uint32_t& totalEntries) const;

private:
    mutable std::mutex mutex_;
    std::shared_ptr<const ServerReading> reading_;
};

}  // namespace vardolin::service
