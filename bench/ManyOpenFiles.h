#pragma once
// Thousands of files held open on the private smbd of
// tests/integration/samba/SambaHarness.h, spread over a number of sessions:
// one hold_open_files process (bench/helpers) per session, each holding its
// share of the files in a folder of its own, so that no create makes smbd
// search one huge folder for a name in another case. The files are made on
// disk beforehand; the helpers then only open them. Every wait is bounded.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "integration/samba/SambaHarness.h"

namespace vardolin::benchsupport {

namespace fs = std::filesystem;

// The helper beside the running program (both are built into bench/).
inline fs::path HoldOpenFilesProgram()
{
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path() : self.parent_path() / "hold_open_files";
}

// Raises this process's open-file limit (soft, and hard when root) to at
// least wanted; smbd and the helpers started afterwards inherit it. Returns
// the limit now in force.
inline rlim_t RaiseFileLimit(rlim_t wanted)
{
    rlimit rl{};
    getrlimit(RLIMIT_NOFILE, &rl);
    if (rl.rlim_cur < wanted) {
        rlimit want = rl;
        want.rlim_cur = std::max(wanted, rl.rlim_cur);
        if (want.rlim_max < wanted)
            want.rlim_max = wanted;
        if (setrlimit(RLIMIT_NOFILE, &want) != 0) {
            rl.rlim_cur = rl.rlim_max;
            setrlimit(RLIMIT_NOFILE, &rl);
        }
    }
    getrlimit(RLIMIT_NOFILE, &rl);
    return rl.rlim_cur;
}

class ManyOpenFiles {
public:
    // Sessions that log in at one time.
    static constexpr std::size_t kBatch = 100;

    // sessions helper processes, logging in alternately as the harness's two
    // users to its [priv] share; program is the helper (a test program
    // elsewhere in the build passes its path).
    ManyOpenFiles(sambatest::Server& server, int sessions, fs::path program = HoldOpenFilesProgram())
        : server_(server), sessions_(std::max(1, sessions)), program_(std::move(program))
    {
    }
    ManyOpenFiles(const ManyOpenFiles&) = delete;
    ManyOpenFiles& operator=(const ManyOpenFiles&) = delete;
    ~ManyOpenFiles() { Stop(); }

    // Holds exactly n files open in all (as evenly spread as n allows),
    // starting the helpers at first use. Empty when done within limit, else
    // why not; then what is held is unknown and the next call starts anew.
    std::string Hold(std::size_t n, std::chrono::seconds limit = std::chrono::seconds(300))
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        if (helpers_.empty())
            if (std::string why = Start(); !why.empty())
                return why;
        const std::size_t per = n / std::size_t(sessions_), extra = n % std::size_t(sessions_);
        std::vector<std::size_t> want(static_cast<std::size_t>(sessions_));
        for (std::size_t i = 0; i < want.size(); ++i) {
            want[i] = per + (i < extra ? 1 : 0);
            if (std::string why = MakeFiles(i, want[i]); !why.empty())
                return why;
        }
        // In batches: smbd's queue of connections not yet taken overflows
        // at some hundreds of clients logging in at once.
        for (std::size_t from = 0; from < helpers_.size(); from += kBatch) {
            const std::size_t to = std::min(helpers_.size(), from + kBatch);
            for (std::size_t i = from; i < to; ++i)
                helpers_[i]->process->Send("hold " + std::to_string(want[i]) + "\n");
            for (std::size_t i = from; i < to; ++i) {
                std::string why = helpers_[i]->AwaitAnswer("ready " + std::to_string(want[i]), deadline);
                if (!why.empty()) {
                    Stop();
                    return "session " + std::to_string(i) + " did not hold " + std::to_string(want[i]) +
                           " files: " + why;
                }
            }
        }
        held_ = n;
        return {};
    }

    std::size_t Held() const { return held_; }
    int Sessions() const { return sessions_; }

    // Ends the helpers (their sessions and files close with them).
    void Stop()
    {
        for (auto& h : helpers_)
            h->process->CloseInput();  // all at once: each then ends by itself
        for (auto& h : helpers_)
            if (!h->process->WaitExit(std::chrono::seconds(10)))
                h->process->Stop();
        helpers_.clear();
        held_ = 0;
    }

private:
    struct Helper {
        fs::path out;
        std::unique_ptr<sambatest::Child> process;
        std::size_t answersSeen = 0;

        // Waits for the next line of the helper's output; empty when it is
        // expected, else what came instead.
        std::string AwaitAnswer(const std::string& expected, std::chrono::steady_clock::time_point deadline)
        {
            for (;;) {
                const std::string text = sambatest::ReadAll(out);
                std::vector<std::string> lines;
                std::size_t start = 0;
                for (std::size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
                    lines.push_back(text.substr(start, nl - start));
                if (lines.size() > answersSeen) {
                    const std::string line = lines[answersSeen++];
                    return line == expected ? std::string() : "it said \"" + line + "\"";
                }
                if (!process->Running())
                    return "it ended: " + text;
                if (std::chrono::steady_clock::now() >= deadline)
                    return "no answer in time";
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        }
    };

    fs::path Folder(std::size_t session) const { return server_.Share() / "many" / ("s" + std::to_string(session)); }

    // The files the session's helper opens, made on disk when missing.
    std::string MakeFiles(std::size_t session, std::size_t count)
    {
        std::error_code ec;
        const fs::path dir = Folder(session);
        for (std::size_t k = made_[session]; k < count; ++k) {
            std::ofstream(dir / ("f" + std::to_string(k)));
            if (!fs::exists(dir / ("f" + std::to_string(k)), ec))
                return "cannot make the files in " + dir.string();
            fs::permissions(dir / ("f" + std::to_string(k)), fs::perms(0666), ec);
        }
        made_[session] = std::max(made_[session], count);
        return {};
    }

    std::string Start()
    {
        const fs::path& program = program_;
        if (program.empty() || access(program.c_str(), X_OK) != 0)
            return "no " + program.string() + " (built with libsmbclient)";
        made_.assign(std::size_t(sessions_), 0);
        std::error_code ec;
        for (int i = 0; i < sessions_; ++i) {
            const fs::path dir = Folder(std::size_t(i));
            fs::create_directories(dir, ec);
            fs::permissions(server_.Share() / "many", fs::perms::all, ec);
            fs::permissions(dir, fs::perms::all, ec);
            if (ec)
                return "cannot make " + dir.string();
        }
        for (int i = 0; i < sessions_; ++i) {
            auto h = std::make_unique<Helper>();
            h->out = server_.root / "log" / ("hold-" + std::to_string(i) + ".out");
            const std::string user = i % 2 == 0 ? "vardolin-t1" : "vardolin-t2";
            h->process = std::make_unique<sambatest::Child>(
                server_.Beside({program.string(), "127.0.0.1", std::to_string(server_.port), "priv", user,
                                sambatest::kPassword, "many/s" + std::to_string(i) + "/f"}),
                h->out);
            helpers_.push_back(std::move(h));
        }
        return {};
    }

    sambatest::Server& server_;
    int sessions_;
    fs::path program_;
    std::size_t held_ = 0;
    std::vector<std::size_t> made_;
    std::vector<std::unique_ptr<Helper>> helpers_;
};

}  // namespace vardolin::benchsupport
