#pragma once
#include <string>

namespace vardolin::config {

// The friend test: is this computer or this user on the exception list?
bool InRobinson(const std::string& computer, const std::string& user);

// Recomputes the friend flags of the live session table; called after every
// change of the list.
void RefreshFriends();

}  // namespace vardolin::config
