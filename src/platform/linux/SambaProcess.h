#pragma once
// Starting Samba's tools as child processes: an argument vector, never a
// shell, with both output streams captured and a bounded wait.
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vardolin::platform::samba {

struct ProcessResult {
    bool started = false;   // false: the program could not be started
    int spawnError = 0;     // errno of a failed start
    bool timedOut = false;  // killed after the time limit
    bool cutOff = false;    // killed when its output passed the size limit
    int exitStatus = -1;    // the exit status, or -1 after a signal
    std::string out, err;
};

// The search path when PATH is unset.
constexpr const char* kDefaultSearchPath = "/usr/local/bin:/usr/bin:/bin";

// The program's path through the colon-separated folders of searchPath, as
// execvp would find it but on absolute folders only: empty and relative
// entries are passed over, and a name with a slash must be absolute.
// nullopt when no absolute folder holds it as a runnable regular file.
std::optional<std::string> FindProgramOn(const std::string& name, const std::string& searchPath);
// The same through PATH (kDefaultSearchPath when unset).
std::optional<std::string> FindProgram(const std::string& name);

// Runs program (a path) with argv (argv[0] included) and the current
// environment with the given variables replaced or added. Waits at most
// timeoutMs, then kills the child and reaps it. With maxOutputBytes (0: no
// limit) a child whose two outputs together pass it is killed as well.
ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& argv,
                         const std::vector<std::pair<std::string, std::string>>& env, int timeoutMs,
                         std::size_t maxOutputBytes = 0);

}  // namespace vardolin::platform::samba
