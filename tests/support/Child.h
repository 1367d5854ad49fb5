#pragma once
// A child process for the integration tests and benchmarks: started with an
// argument vector (never a shell), standard input a pipe the test writes to,
// standard output and error into a file, ended by its own pid only.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace vardolin::testsupport {

struct ChildOptions {
    std::map<std::string, std::string> env;  // added to, or replacing in, the test's own
    bool appendOutput = false;               // else the output file starts empty
    // Started through setpriv --pdeathsig, so that a test killed half-way
    // takes the child with it instead of leaving it behind.
    bool dieWithParent = false;
};

class Child {
public:
    Child(const std::vector<std::string>& argv, const std::filesystem::path& output, const ChildOptions& options = {})
    {
        using namespace std::chrono_literals;
        int in[2];
        if (pipe2(in, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, in[0], 0);
        posix_spawn_file_actions_addopen(&fa, 1, output.c_str(),
                                         O_WRONLY | O_CREAT | (options.appendOutput ? O_APPEND : O_TRUNC), 0644);
        posix_spawn_file_actions_adddup2(&fa, 1, 2);

        std::vector<std::string> envText;
        for (char** e = environ; *e; ++e) {
            const std::string s = *e;
            if (!options.env.count(s.substr(0, s.find('='))))
                envText.push_back(s);
        }
        for (const auto& [k, v] : options.env)
            envText.push_back(k + "=" + v);

        std::vector<std::string> full;
        if (options.dieWithParent)
            full = {"setpriv", "--pdeathsig", "KILL", "--"};
        full.insert(full.end(), argv.begin(), argv.end());
        std::vector<char*> args, envp;
        for (const auto& a : full)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        for (auto& e : envText)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        if (posix_spawnp(&pid_, args[0], &fa, nullptr, args.data(), envp.data()) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&fa);
        close(in[0]);
        stdin_ = in[1];
    }
    ~Child() { Stop(); }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // The pid, also after the child has ended and was reaped.
    pid_t Pid() const { return pid_ > 0 ? pid_ : lastPid_; }
    bool Running() { return pid_ > 0 && !WaitExit(std::chrono::milliseconds(0)); }
    void Send(const std::string& text)
    {
        if (stdin_ >= 0)
            (void)!write(stdin_, text.data(), text.size());
    }
    void CloseInput()
    {
        if (stdin_ >= 0)
            close(stdin_);
        stdin_ = -1;
    }
    // True when it has ended (and was reaped) within the limit.
    bool WaitExit(std::chrono::milliseconds limit)
    {
        if (pid_ <= 0)
            return true;
        const auto end = std::chrono::steady_clock::now() + limit;
        for (;;) {
            int st = 0;
            if (waitpid(pid_, &st, WNOHANG) == pid_) {
                status_ = st;
                lastPid_ = pid_;
                pid_ = -1;
                return true;
            }
            if (std::chrono::steady_clock::now() >= end)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    // The wait status, -1 while it has not ended.
    int Status() const { return status_; }
    // The exit code, or -1 when it did not exit normally.
    int ExitCode() const { return status_ != -1 && WIFEXITED(status_) ? WEXITSTATUS(status_) : -1; }
    void Signal(int sig)
    {
        if (pid_ > 0)
            kill(pid_, sig);
    }
    // Closes its input, sends sig (0 only asks whether it lives) and gives it
    // five seconds before SIGKILL.
    void Stop(int sig = SIGTERM)
    {
        CloseInput();
        if (pid_ > 0) {
            kill(pid_, sig);
            if (!WaitExit(std::chrono::milliseconds(5000))) {
                kill(pid_, SIGKILL);
                WaitExit(std::chrono::milliseconds(5000));
            }
        }
    }

private:
    pid_t pid_ = -1;
    pid_t lastPid_ = -1;
    int stdin_ = -1;
    int status_ = -1;
};

}  // namespace vardolin::testsupport
