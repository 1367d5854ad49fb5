#pragma once
// One reading of the file server as the service hands it on: whole to a
// client with the full right, cut down to who is connected for any other.
// A client's link answers its polls and open files from the one it last
// received, so a poll's sessions and open files are one moment of the
// server on both sides of the socket.
#include <cstdint>
#include <string>

#include "platform/SambaServer.h"

namespace vardolin::service {

// What a client without the full right may see: a restricted reading of the
// same sessions (who, from where, since when), without their open counts,
// their connection's details, the tree connections, the files or the
// server's words (they may name files or paths).
platform::Reading RestrictedView(const platform::Reading& full);

// A reading that says nothing about the server (the service could not be
// asked): its result is the code, so nothing read before is taken as gone.
platform::Reading UnreadableReading(std::uint32_t result, const std::string& diag);

}  // namespace vardolin::service
