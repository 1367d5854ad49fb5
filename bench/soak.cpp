// The soak: clients of a private smbd come and go for a set time while the
// monitor polls it as the service does, with the log, the event stream and
// the history store written from its events; every few polls smbstatus
// fails in one of the ways it can (a non-zero exit, death by a signal, `{}`
// with status 0, an answer cut off) or the pid file is gone. Each client
// has a NetBIOS name of its own and lives once, so each name must arrive
// once and leave once, after it was stopped. A truth log says when each
// client lived; at the end the checker counts, for the log, the events and
// the history apart:
//   misses          a client that lived through a whole reading and never
//                   arrived, or arrived and never left
//   doubles         arrivals or departures beyond the first
//   false departures a departure while the client still lived (in the
//                   history by its time, in the log and the events as a
//                   departure followed by another arrival)
// Its settings:
//   VARDOLIN_SOAK_SECONDS      how long the churn runs (180)
//   VARDOLIN_SOAK_CLIENTS      most clients alive at once (12)
//   VARDOLIN_SOAK_INTERVAL_MS  pause between polls (250)
//   VARDOLIN_SOAK_FAULTS       0 turns the injected faults off (1)
// Exit 0 when every count is 0, 1 when not, 77 when it cannot run (it
// needs root, Samba's tools and a network namespace for port 139).
// Not a benchmark of Google Benchmark: it has a main of its own.
#include <sys/stat.h>

#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "config/Settings.h"
#include "engine/Monitor.h"
#include "engine/OpenFiles.h"
#include "history/HistoryStore.h"
#include "history/HistoryWriter.h"
#include "integration/samba/SambaHarness.h"
#include "log/Log.h"
#include "platform/Dialogs.h"
#include "platform/Sound.h"
#include "service/EventStream.h"

using namespace vardolin;
using namespace vardolin::sambatest;

namespace {

long EnvNumber(const char* name, long fallback)
{
    const char* v = std::getenv(name);
    return v && *v ? std::atol(v) : fallback;
}

std::int64_t WallMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Samba shows a NetBIOS name in lower case: names are compared so.
std::string Lower(std::string s)
{
    for (char& ch : s)
        if (ch >= 'A' && ch <= 'Z')
            ch = char(ch - 'A' + 'a');
    return s;
}
bool IsClientName(const std::string& computer) { return Lower(computer).rfind("sk", 0) == 0; }

struct NullSound : platform::Sound {
    bool sndPlaySoundA(const char*, unsigned) override { return true; }
};

struct NullDialogs : platform::Dialogs {
    int MessageBox(const std::string& text, const std::string&, unsigned) override
    {
        std::printf("soak: message: %s\n", text.c_str());
        return 1;  // IDOK
    }
};

// One client's life, in UTC milliseconds: ready once its prompt showed (its
// session is there), stopping when it was told to end, gone once it ended.
struct Life {
    std::string name;
    std::unique_ptr<Client> client;
    std::int64_t startedMs = -1, readyMs = -1, stoppingMs = -1, goneMs = -1;
};

// What one sink told of one name, in its order.
struct Told {
    std::vector<char> kinds;  // 'a' arrived, 'l' left
    std::vector<std::int64_t> leftMs;
};

struct Counts {
    long misses = 0, doubles = 0, falseDepartures = 0, names = 0;
};

// A reading of the server: when the poll began and ended.
struct Reading {
    std::int64_t startMs, endMs;
};

Counts Check(const std::map<std::string, Told>& told, const std::vector<Life>& lives,
             const std::vector<Reading>& readings, bool timed)
{
    Counts c;
    for (const Life& life : lives) {
        const auto it = told.find(Lower(life.name));
        const Told none;
        const Told& t = it == told.end() ? none : it->second;
        // Lived through a whole reading: it must have been seen.
        bool covered = false;
        if (life.readyMs >= 0)
            for (const Reading& r : readings)
                if (r.startMs >= life.readyMs && r.endMs <= life.stoppingMs) {
                    covered = true;
                    break;
                }
        long arrivals = 0, departures = 0;
        bool leftThenCame = false;
        for (std::size_t i = 0; i < t.kinds.size(); ++i) {
            if (t.kinds[i] == 'a') {
                ++arrivals;
                if (departures > 0)
                    leftThenCame = true;
            } else {
                ++departures;
            }
        }
        if (arrivals > 0 || departures > 0)
            ++c.names;
        if ((covered && arrivals == 0) || (arrivals > 0 && departures == 0))
            ++c.misses;
        c.doubles += std::max(0L, arrivals - 1) + std::max(0L, departures - 1);
        bool early = false;
        if (timed)
            for (std::int64_t at : t.leftMs)
                early = early || at < life.stoppingMs;
        if (leftThenCame || early)
            ++c.falseDepartures;
    }
    return c;
}

// The client names in the log's lines: "/NAME/user" arrives, "/NAME/user
// >time" leaves; other lines (errors, files) are not about stays.
std::map<std::string, Told> FromLog(const fs::path& dir)
{
    std::map<std::string, Told> told;
    std::vector<fs::path> files;
    for (const auto& f : fs::directory_iterator(dir))
        if (f.is_regular_file())
            files.push_back(f.path());
    std::sort(files.begin(), files.end());
    for (const fs::path& f : files) {
        std::ifstream in(f, std::ios::binary);
        for (std::string line; std::getline(in, line);) {
            const auto dash = Lower(line).find(" - /sk");
            if (dash == std::string::npos)
                continue;
            std::string text = line.substr(dash + 3);
            if (!text.empty() && text.back() == '\r')
                text.pop_back();
            const auto slash = text.find('/', 1);
            if (slash == std::string::npos)
                continue;
            told[Lower(text.substr(1, slash - 1))].kinds.push_back(text.find(" >") == std::string::npos ? 'a' : 'l');
        }
    }
    return told;
}

std::map<std::string, Told> FromEvents(const fs::path& file)
{
    std::map<std::string, Told> told;
    std::ifstream in(file, std::ios::binary);
    for (std::string line; std::getline(in, line);) {
        const auto j = nlohmann::json::parse(line, nullptr, false);
        if (j.is_discarded() || !j.contains("kind") || !j.contains("computer"))
            continue;
        const std::string kind = j["kind"].get<std::string>(), computer = j["computer"].get<std::string>();
        if (!IsClientName(computer) || (kind != "arrived" && kind != "left"))
            continue;
        told[Lower(computer)].kinds.push_back(kind == "arrived" ? 'a' : 'l');
    }
    return told;
}

std::map<std::string, Told> FromHistory(const std::string& path)
{
    std::map<std::string, Told> told;
    history::HistoryStore store;
    if (!store.Open(path, history::HistoryStore::Mode::ReadOnly))
        return told;
    for (const history::HistoryRow& row : store.Query(history::HistoryFilter{})) {
        const engine::Event& e = row.event;
        if (!IsClientName(e.computer) || (e.kind != engine::EventKind::Arrived && e.kind != engine::EventKind::Left))
            continue;
        Told& t = told[Lower(e.computer)];
        t.kinds.push_back(e.kind == engine::EventKind::Arrived ? 'a' : 'l');
        if (e.kind == engine::EventKind::Left)
            t.leftMs.push_back(e.utcMs);
    }
    return told;
}

// Wrappers standing in for smbstatus, each failing in its own way.
std::vector<fs::path> MakeFaultyTools(const fs::path& dir)
{
    const char* scripts[] = {
        "echo 'soak: failing on purpose' >&2\nexit 1\n",
        "kill -KILL $$\n",
        "printf '{}'\n",
        "/usr/bin/smbstatus \"$@\" | head -c 150\n",
    };
    std::vector<fs::path> out;
    int n = 0;
    for (const char* s : scripts) {
        const fs::path d = dir / ("fault" + std::to_string(n++));
        fs::create_directories(d);
        std::ofstream(d / "smbstatus") << "#!/bin/sh\n" << s;
        chmod((d / "smbstatus").c_str(), 0755);
        out.push_back(d);
    }
    return out;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const long seconds = EnvNumber("VARDOLIN_SOAK_SECONDS", 180);
    const long most = std::max(2L, EnvNumber("VARDOLIN_SOAK_CLIENTS", 12));
    const long pauseMs = EnvNumber("VARDOLIN_SOAK_INTERVAL_MS", 250);
    const bool faults = EnvNumber("VARDOLIN_SOAK_FAULTS", 1) != 0;

    Server server;
    gServer = &server;
    server.Setup(Server::Network::OwnNamespace);
    if (server.skip.empty() && !server.netbios)
        server.skip = "no port 139: " + server.noNetbios;
    if (!server.skip.empty()) {
        std::printf("soak: cannot run: %s\n", server.skip.c_str());
        server.Teardown();
        return 77;
    }
    setenv("VARDOLIN_SMB_CONF", server.Conf().c_str(), 1);

    NullSound sound;
    NullDialogs dialogs;
    platform::ScopedInstall<platform::Sound> soundGuard(sound);
    platform::ScopedInstall<platform::Dialogs> dialogsGuard(dialogs);
    const fs::path out = server.root / "vlog" / "soak";
    const fs::path logDir = out / "log";
    fs::create_directories(logDir);
    config::Settings() = config::TSettings{};
    config::Settings().LogPath = logDir.string() + "/";
    config::Settings().LogLevel = config::LogInOut | config::LogBarat | config::LogFiles | config::LogDebug;
    config::Settings().WatchTcpIp = false;

    engine::Monitor monitor;
    monitor.IsNT = true;
    monitor.LiveFiles = std::make_unique<engine::TSgF>();
    service::EventStream events;
    std::string why;
    if (!events.Open((out / "events.jsonl").string(), why)) {
        std::printf("soak: cannot open the events file: %s\n", why.c_str());
        return 1;
    }
    history::HistoryWriter historyWriter((out / "history.db").string(), history::WriterOptions{});
    historyWriter.Open();
    QObject::connect(&monitor, &engine::Monitor::eventsHappened, [&](const engine::Events& e) {
        events.Write(e);
        historyWriter.Keep(e);
    });

    const std::vector<fs::path> tools = MakeFaultyTools(out / "tools");
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    const fs::path pidFile = server.root / "pid" / "smbd.pid";

    std::mt19937 rng(20270102);
    std::vector<Life> lives;
    std::vector<Reading> readings;
    long polls = 0, faultPolls = 0, opened = 0;
    const char* users[] = {"vardolin-t1", "vardolin-t2", ""};
    const auto alive = [&] {
        long n = 0;
        for (const Life& l : lives)
            n += l.client && l.stoppingMs < 0;
        return n;
    };
    const auto startClient = [&] {
        Life l;
        l.name = "SK" + std::to_string(lives.size());
        const char* user = users[lives.size() % 3];
        l.startedMs = WallMs();
        l.client = std::make_unique<Client>(l.name, *user ? "priv" : "pub", user, 139, l.name);
        lives.push_back(std::move(l));
    };
    const auto stop = [&](Life& l) {
        l.stoppingMs = WallMs();
        l.client->Process().Stop();
        l.goneMs = WallMs();
    };
    const fs::path clientLog = server.root / "log";
    const auto ready = [&](Life& l) {
        if (l.readyMs < 0 && l.stoppingMs < 0 &&
            ReadAll(clientLog / ("client-" + l.name + ".out")).find("Try \"help\"") != std::string::npos)
            l.readyMs = WallMs();
    };
    const auto poll = [&] {
        const std::int64_t start = WallMs();
        monitor.PollSessions();
        monitor.ReadOpenFiles();
        readings.push_back({start, WallMs()});
        ++polls;
    };

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (int i = 0; i < 3; ++i)
        startClient();
    while (std::chrono::steady_clock::now() < deadline) {
        for (Life& l : lives)
            ready(l);
        // Every seventh poll under a fault, in turn: the four failing tools,
        // then the pid file gone.
        const long fault = faults && polls % 7 == 6 ? (faultPolls++ % 5) : -1;
        if (fault >= 0 && fault < 4)
            setenv("PATH", (tools[std::size_t(fault)].string() + ":" + path).c_str(), 1);
        if (fault == 4)
            fs::rename(pidFile, pidFile.string() + ".away");
        poll();
        if (fault >= 0 && fault < 4)
            setenv("PATH", path.c_str(), 1);
        if (fault == 4)
            fs::rename(pidFile.string() + ".away", pidFile);

        // The world changes between polls.
        const long n = alive();
        if (n < 3 || (n < most && rng() % 3 == 0))
            startClient();
        if (n > 3 && rng() % 3 == 0) {
            std::vector<Life*> candidates;
            for (Life& l : lives)
                if (l.client && l.stoppingMs < 0 && l.readyMs >= 0)
                    candidates.push_back(&l);
            if (!candidates.empty())
                stop(*candidates[rng() % candidates.size()]);
        }
        if (rng() % 2 == 0) {
            for (auto it = lives.rbegin(); it != lives.rend(); ++it)
                if (it->client && it->stoppingMs < 0 && it->readyMs >= 0) {
                    it->client->Open("f" + std::to_string(1 + rng() % 3) + ".txt");
                    ++opened;
                    break;
                }
        }
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
    }
    // Everyone leaves; the polls go on until the server says so.
    for (Life& l : lives)
        if (l.client && l.stoppingMs < 0)
            stop(l);
    for (int i = 0; i < 100; ++i) {
        poll();
        bool any = false;
        for (int r = 0; monitor.LiveSessions && r < monitor.LiveSessions->Count; ++r)
            any = any || IsClientName(monitor.LiveSessions->Computers[std::size_t(r)]);
        if (!any)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
    }
    QCoreApplication::processEvents();

    // The truth log: one line per client.
    {
        std::ofstream truth(out / "truth.tsv");
        truth << "name\tstarted_ms\tready_ms\tstopping_ms\tgone_ms\n";
        for (const Life& l : lives)
            truth << l.name << "\t" << l.startedMs << "\t" << l.readyMs << "\t" << l.stoppingMs << "\t" << l.goneMs
                  << "\n";
    }
    long readyClients = 0;
    for (const Life& l : lives)
        readyClients += l.readyMs >= 0;

    const Counts fromLog = Check(FromLog(logDir), lives, readings, false);
    const Counts fromEvents = Check(FromEvents(out / "events.jsonl"), lives, readings, false);
    const Counts fromHistory = Check(FromHistory((out / "history.db").string()), lives, readings, true);
    std::printf("soak: %ld s, %ld polls (%ld under a fault), %zu clients started (%ld with a session, most %ld "
                "at once), %ld file opens asked; truth log %s\n",
                seconds, polls, faultPolls, lives.size(), readyClients, most, opened, (out / "truth.tsv").c_str());
    bool clean = true;
    for (const auto& [name, c] : {std::pair{"log", fromLog}, std::pair{"events", fromEvents},
                                  std::pair{"history", fromHistory}}) {
        std::printf("soak: %-8s names told %ld, misses %ld, doubles %ld, false departures %ld\n", name, c.names,
                    c.misses, c.doubles, c.falseDepartures);
        clean = clean && c.misses == 0 && c.doubles == 0 && c.falseDepartures == 0;
    }

    lives.clear();
    monitor.LiveSessions.reset();
    monitor.LiveFiles.reset();
    if (std::getenv("VARDOLIN_SOAK_KEEP")) {
        // The server ends; its folder, with the log, the events, the
        // history and the truth log, stays for a look.
        server.Stop();
        server.net.reset();
        std::printf("soak: kept %s\n", out.c_str());
    } else {
        server.Teardown();
    }
    gServer = nullptr;
    return clean ? 0 : 1;
}
