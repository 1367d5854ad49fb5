// The soak: clients of a private smbd come and go for a set time while the
// poller polls it as the service does, with the log, the event stream and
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
//   VARDOLIN_SOAK_TCP          most TCP connections open at once in the
//                              server's namespace, watched as TCP rows and
//                              counted like the clients (300; 0: none)
// Exit 0 when every count is 0, 1 when not, 77 when it cannot run (it
// needs root, Samba's tools and a network namespace for port 139).
// Not a benchmark of Google Benchmark: it has a main of its own.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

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
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/PollerAccess.h"
#include "config/Settings.h"
#include "engine/Poller.h"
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

// One TCP connection of the run's own: from 127.0.0.2 and a source port
// no other connection of the run had, to the run's listener; its row's
// identity is the partner address and "port»port".
struct Connection {
    int client = -1, server = -1;
    std::uint16_t port = 0;
};
constexpr std::uint16_t kListenPort = 9000;

int Listen()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(kListenPort);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 1024) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool Connect(int listener, std::uint16_t port, Connection& c)
{
    c.port = port;
    c.client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in from{}, to{};
    from.sin_family = to.sin_family = AF_INET;
    from.sin_port = htons(port);
    inet_pton(AF_INET, "127.0.0.2", &from.sin_addr);
    to.sin_port = htons(kListenPort);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(c.client, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
        ::connect(c.client, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        ::close(c.client);
        c.client = -1;
        return false;
    }
    c.server = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    return c.server >= 0;
}

// Both ends with a reset: no TIME_WAIT remnant holds the port.
void Close(Connection& c)
{
    const linger l{1, 0};
    for (int fd : {c.client, c.server}) {
        if (fd < 0)
            continue;
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
        ::close(fd);
    }
    c.client = c.server = -1;
}

std::string TcpName(std::uint16_t port) { return "tcp" + std::to_string(port); }

// A TCP row of the run's: its partner is 127.0.0.2; the name is taken from
// the partner's port, the users text up to "»".
std::string TcpRowName(const std::string& computer, const std::string& users)
{
    if (computer != "127.0.0.2")
        return {};
    const auto sep = users.find("»");
    if (sep == std::string::npos || sep == 0 || users.find_first_not_of("0123456789") < sep)
        return {};
    return TcpName(std::uint16_t(std::atoi(users.substr(0, sep).c_str())));
}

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
            const auto dash = line.find(" - /");
            if (dash == std::string::npos)
                continue;
            std::string text = line.substr(dash + 3);
            if (!text.empty() && text.back() == '\r')
                text.pop_back();
            const auto slash = text.find('/', 1);
            if (slash == std::string::npos)
                continue;
            const std::string computer = text.substr(1, slash - 1);
            const std::string rest = text.substr(slash + 1);
            std::string name = IsClientName(computer) ? Lower(computer) : TcpRowName(computer, rest);
            if (!name.empty())
                told[name].kinds.push_back(text.find(" >") == std::string::npos ? 'a' : 'l');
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
        // A TCP row's ports go as "ports", a session's user as "user".
        const std::string user = j.contains("ports")  ? j["ports"].get<std::string>()
                                 : j.contains("user") ? j["user"].get<std::string>()
                                                      : "";
        const std::string name = IsClientName(computer) ? Lower(computer) : TcpRowName(computer, user);
        if (name.empty() || (kind != "arrived" && kind != "left"))
            continue;
        told[name].kinds.push_back(kind == "arrived" ? 'a' : 'l');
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
        const std::string name = IsClientName(e.computer) ? Lower(e.computer) : TcpRowName(e.computer, e.user);
        if (name.empty() || (e.kind != engine::EventKind::Arrived && e.kind != engine::EventKind::Left))
            continue;
        Told& t = told[name];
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
    const long tcpMost = EnvNumber("VARDOLIN_SOAK_TCP", 300);
    // Two descriptors a connection.
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0) {
        files.rlim_cur = files.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &files);
    }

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
    // The run itself goes into the server's namespace, so that the TCP
    // table it watches holds its own connections only (and what smbd and
    // its clients hold there); what it starts from here on is there too.
    if (tcpMost > 0) {
        const int ns = ::open(("/run/netns/" + server.net->Name()).c_str(), O_RDONLY | O_CLOEXEC);
        const bool entered = ns >= 0 && ::setns(ns, CLONE_NEWNET) == 0;
        if (ns >= 0)
            ::close(ns);
        if (!entered) {
            std::printf("soak: cannot enter the server's namespace\n");
            server.Teardown();
            return 77;
        }
    }
    const int listener = tcpMost > 0 ? Listen() : -1;
    if (tcpMost > 0 && listener < 0) {
        std::printf("soak: cannot listen on %u\n", kListenPort);
        server.Teardown();
        return 77;
    }

    NullSound sound;
    NullDialogs dialogs;
    platform::ScopedInstall<platform::Sound> soundGuard(sound);
    platform::ScopedInstall<platform::Dialogs> dialogsGuard(dialogs);
    const fs::path out = server.root / "vlog" / "soak";
    const fs::path logDir = out / "log";
    fs::create_directories(logDir);
    config::Settings() = config::ProgramSettings{};
    config::Settings().LogPath = logDir.string() + "/";
    config::Settings().LogLevel = config::LogInOut | config::LogFriends | config::LogFiles | config::LogDebug;
    config::Settings().WatchTcpIp = tcpMost > 0;
    config::Settings().SmartTcpIp = false;
    config::Settings().IncomingTcpIp = false;

    engine::Poller poller;
    service::EventStream events;
    std::string why;
    if (!events.Open((out / "events.jsonl").string(), why)) {
        std::printf("soak: cannot open the events file: %s\n", why.c_str());
        return 1;
    }
    history::HistoryWriter historyWriter((out / "history.db").string(), history::WriterOptions{});
    historyWriter.Open();
    QObject::connect(&poller, &engine::Poller::eventsHappened, [&](const engine::Events& e) {
        events.Write(e);
        historyWriter.Keep(e);
    });

    const std::vector<fs::path> tools = MakeFaultyTools(out / "tools");
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    const fs::path pidFile = server.root / "pid" / "smbd.pid";

    std::mt19937 rng(20270102);
    std::vector<Life> lives;
    std::vector<Life> connectionLives;  // by index of connections
    std::vector<Connection> connections;
    std::uint16_t nextPort = 41000;  // above the ports a port table names
    long tcpOpen = 0;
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
        poller.PollSessions();
        poller.ReadOpenFiles();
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
        // TCP connections open and close in bursts.
        if (tcpMost > 0) {
            const long opens = std::min<long>(tcpMost - tcpOpen, long(rng() % 40));
            for (long k = 0; k < opens && nextPort < 60000; ++k) {
                Connection c;
                Life l;
                l.name = TcpName(nextPort);
                l.startedMs = WallMs();
                if (!Connect(listener, nextPort++, c))
                    continue;
                l.readyMs = WallMs();
                connections.push_back(c);
                connectionLives.push_back(std::move(l));
                ++tcpOpen;
            }
            const long closes = tcpOpen > 0 ? long(rng() % 30) : 0;
            for (long k = 0; k < closes && tcpOpen > 0; ++k) {
                const std::size_t at = rng() % connections.size();
                if (connections[at].client < 0)
                    continue;
                connectionLives[at].stoppingMs = WallMs();
                Close(connections[at]);
                connectionLives[at].goneMs = WallMs();
                --tcpOpen;
            }
        }
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
    }
    // Everyone leaves; the polls go on until the server says so.
    for (Life& l : lives)
        if (l.client && l.stoppingMs < 0)
            stop(l);
    for (std::size_t i = 0; i < connections.size(); ++i)
        if (connections[i].client >= 0) {
            connectionLives[i].stoppingMs = WallMs();
            Close(connections[i]);
            connectionLives[i].goneMs = WallMs();
        }
    for (int i = 0; i < 100; ++i) {
        poll();
        bool any = false;
        for (int r = 0; r < poller.Sessions().Count; ++r) {
            const std::string& computer = poller.Sessions().Computers[std::size_t(r)];
            any = any || IsClientName(computer) ||
                  !TcpRowName(computer, poller.Sessions().Users[std::size_t(r)]).empty();
        }
        if (!any)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
    }
    QCoreApplication::processEvents();

    // The truth log: one line per client.
    {
        std::ofstream truth(out / "truth.tsv");
        truth << "name\tstarted_ms\tready_ms\tstopping_ms\tgone_ms\n";
        for (const std::vector<Life>* all : {&lives, &connectionLives})
            for (const Life& l : *all)
                truth << l.name << "\t" << l.startedMs << "\t" << l.readyMs << "\t" << l.stoppingMs << "\t" << l.goneMs
                      << "\n";
    }
    long readyClients = 0;
    for (const Life& l : lives)
        readyClients += l.readyMs >= 0;

    const std::map<std::string, Told> toldByLog = FromLog(logDir), toldByEvents = FromEvents(out / "events.jsonl"),
                                      toldByHistory = FromHistory((out / "history.db").string());
    std::printf("soak: %ld s, %ld polls (%ld under a fault), %zu clients started (%ld with a session, most %ld "
                "at once), %ld file opens asked, %zu TCP connections (most %ld at once); truth log %s\n",
                seconds, polls, faultPolls, lives.size(), readyClients, most, opened, connectionLives.size(), tcpMost,
                (out / "truth.tsv").c_str());
    bool clean = true;
    for (const auto& [what, all] : {std::pair{"clients", &lives}, std::pair{"TCP", &connectionLives}}) {
        if (all->empty())
            continue;
        for (const auto& [sink, told, timed] :
             {std::tuple{"log", &toldByLog, false}, std::tuple{"events", &toldByEvents, false},
              std::tuple{"history", &toldByHistory, true}}) {
            const Counts c = Check(*told, *all, readings, timed);
            std::printf("soak: %-7s %-8s names told %ld, misses %ld, doubles %ld, false departures %ld\n", what, sink,
                        c.names, c.misses, c.doubles, c.falseDepartures);
            clean = clean && c.misses == 0 && c.doubles == 0 && c.falseDepartures == 0;
        }
    }
    if (listener >= 0)
        ::close(listener);

    lives.clear();
    PollerAccess::Sessions(poller).reset();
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
