#pragma once
// Samba's configuration, as Samba itself takes it, for the few parameters
// Vardolin needs of it (the pid folder, the shares' paths).
#include <cstddef>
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
// With followIncludes false include lines are passed over: testparm's
// text has them expanded already.
using ConfigParameter =
    std::function<void(const std::string& section, const std::string& key, const std::string& value)>;
void ForEachParameter(const std::string& text, const std::string& configPath, const ConfigParameter& each,
                      int depth = 0, bool followIncludes = true);

// A configuration's text as read: the effective one Samba itself uses
// (`testparm --suppress-prompt`: include lines expanded with Samba's own
// substitutions, shares of its registry, values as Samba took them), or,
// when testparm cannot give it, the file itself (effective false, with why).
struct ConfigText {
    std::string path;  // the file ("" is Samba's default one)
    std::string text;
    bool effective = false;
    std::string why;
};
// testparm runs with an argument vector, at most kTestparmMs long and with
// at most kTestparmBytes of output; a run cut off by either is not used.
constexpr int kTestparmMs = 10000;
constexpr std::size_t kTestparmBytes = 4 * 1024 * 1024;
ConfigText ReadConfig(const std::string& configPath);
// The parameters of a text read so.
void ForEachParameter(const ConfigText& config, const ConfigParameter& each);

}  // namespace vardolin::platform::samba
