#pragma once
// Samba's configuration file, read the way smbd reads it, for the few
// parameters Vardolin needs of it (the pid folder, the shares' paths).
#include <functional>
#include <string>

namespace vardolin::platform::samba {

// s without leading and trailing blanks and line ends.
std::string Trim(const std::string& s);

// A parameter or section name as Samba compares them: lower case, without
// blanks and underscores ("Pid Directory" and "piddirectory" are one).
std::string ConfigKey(const std::string& s);

// The whole file; err is errno when it cannot be read.
bool ReadTextFile(const std::string& path, std::string& text, int& err);

// Calls each for every parameter in the order smbd meets them: section and
// key as ConfigKey gives them (parameters before any section are in
// "global"), value trimmed. Continuation lines are joined, comments skipped,
// and include lines followed from disk as if their text stood there (up to
// eight deep, none with a % substitution, a relative one beside the file
// that names it).
using ConfigParameter = std::function<void(const std::string& section, const std::string& key, const std::string& value)>;
void ForEachParameter(const std::string& text, const std::string& configPath, const ConfigParameter& each,
                      int depth = 0);

}  // namespace vardolin::platform::samba
