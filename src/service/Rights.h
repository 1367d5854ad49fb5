#pragma once
// Who may see what through the service, the way the server functions decide
// it on Windows: an administrator (root) or a member of the service's group
// reads sessions with their open files and may end them; anyone else reads
// who is connected (level 10) and is refused the rest with "access denied".
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/LocalSocket.h"
#include "service/Protocol.h"

namespace vardolin::service {

inline constexpr const char* kDefaultServiceGroup = "vardolin";

// groups: every group of the peer, its own gid among them. A group that does
// not exist (groupGid empty) makes no one but root a member.
Access AccessFor(std::uint32_t uid, const std::vector<std::uint32_t>& groups, std::optional<std::uint32_t> groupGid);

// The same for a connected peer, its groups looked up from its uid (the
// kernel's gid included, so a process started with another primary group
// counts too).
Access AccessOfPeer(const platform::PeerCredentials& peer, const std::string& groupName);

}  // namespace vardolin::service
