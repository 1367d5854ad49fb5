/*
 * Grants full access to uid 0 and to members of the given group, and restricted access to everyone
 * else.
 */
#include "service/Rights.h"

#include <algorithm>

namespace vardolin::service {

Access AccessFor(std::uint32_t uid, const std::vector<std::uint32_t>& groups, std::optional<std::uint32_t> groupGid)
{
    if (uid == 0)
        return Access::Full;
    if (groupGid && std::find(groups.begin(), groups.end(), *groupGid) != groups.end())
        return Access::Full;
    return Access::Restricted;
}

Access AccessOfPeer(const platform::PeerCredentials& peer, const std::string& groupName)
{
    if (peer.uid == 0)
        return Access::Full;
    std::vector<std::uint32_t> groups = platform::GroupsOf(peer.uid, peer.gid);
    // GroupsOf may already list this gid; a duplicate does not change the outcome of the search.
    groups.push_back(peer.gid);
    return AccessFor(peer.uid, groups, platform::GroupIdOf(groupName));
}

}  // namespace vardolin::service
