#pragma once
// Starting Samba's tools as child processes: an argument vector, never a
// shell, with both output streams captured and a bounded wait.
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vardolin::platform::samba {

struct ProcessResult {
    bool started = false;   // false: the program could not be started
    int spawnError = 0;     // errno of a failed start
    bool timedOut = false;  // killed after the time limit
    int exitStatus = -1;    // the exit status, or -1 after a signal
    std::string out, err;
};

// The program's path through PATH (as execvp would find it), or nullopt.
std::optional<std::string> FindProgram(const std::string& name);

// Runs program (a path) with argv (argv[0] included) and the current
// environment with the given variables replaced or added. Waits at most
// timeoutMs, then kills the child and reaps it.
ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& argv,
                         const std::vector<std::pair<std::string, std::string>>& env, int timeoutMs);

}  // namespace vardolin::platform::samba
