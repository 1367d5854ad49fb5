#pragma once
// The real users and group of the service tests: a member of the service's
// group and a user who is not. Made when missing and kept for the next run,
// like the Samba test users; the other user is taken out of the group
// whatever an earlier run did.
#include <grp.h>
#include <pwd.h>

#include <string>

#include "integration/samba/SambaHarness.h"

namespace desktop {

inline constexpr const char* kGroup = "vardolin-tg";
inline constexpr const char* kMember = "vardolin-tm";
inline constexpr const char* kOther = "vardolin-tn";

// Empty when both users and the group are there; else what failed.
inline std::string MakeTestUsers()
{
    using vardolin::sambatest::RunQuiet;
    if (getgrnam(kGroup) == nullptr && RunQuiet({"groupadd", "-f", kGroup}) != 0)
        return std::string("groupadd ") + kGroup + " failed";
    for (const char* user : {kMember, kOther})
        if (getpwnam(user) == nullptr && RunQuiet({"useradd", "-M", "-N", "-s", "/usr/sbin/nologin", user}) != 0)
            return std::string("useradd ") + user + " failed";
    if (RunQuiet({"usermod", "-a", "-G", kGroup, kMember}) != 0)
        return "usermod failed";
    RunQuiet({"gpasswd", "-d", kOther, kGroup});
    return {};
}

}  // namespace desktop
