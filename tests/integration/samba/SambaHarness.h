#pragma once
// A private smbd on 127.0.0.1 for the integration tests: its own folder,
// configuration, users and port (and 139 when free), started and ended by
// pid, and smbclient processes holding sessions and files open. Shared by
// the Samba and the hostile-input test programs; each program sets gServer
// up in its own test environment. Asked to, the server and its clients run
// in a network namespace of the test's own, where 445 and 139 are free
// whatever the machine runs, and clients can come from 127.0.0.2 and
// 127.0.0.3 as well; Samba's tools reach such a server from outside, since
// they talk to it through its lock folder.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/Child.h"

namespace vardolin::sambatest {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

inline const char* kPassword = "Vardolin-t-pw1";

inline bool Have(const char* path) { return access(path, X_OK) == 0; }

using Child = testsupport::Child;

inline int RunQuiet(const std::vector<std::string>& argv, const std::string& input = "")
{
    Child c(argv, "/dev/null");
    c.Send(input);
    c.Stop(0);  // closes stdin; signal 0 only asks whether it lives
    if (!c.WaitExit(30000ms))
        return -1;
    return WIFEXITED(c.Status()) ? WEXITSTATUS(c.Status()) : -1;
}

inline std::uint16_t FreePort()
{
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    close(s);
    return ntohs(a.sin_port);
}

inline bool PortFree(std::uint16_t port)
{
    int s = socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(s);
    return ok;
}

inline bool Listening(std::uint16_t port)
{
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(s);
    return ok;
}

// Polls until pred holds, at most count times with a pause between.
inline bool Eventually(const std::function<bool()>& pred, int count = 50, std::chrono::milliseconds pause = 200ms)
{
    for (int i = 0; i < count; ++i) {
        if (pred())
            return true;
        std::this_thread::sleep_for(pause);
    }
    return false;
}

inline std::string ReadAll(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// A network namespace made for one test program: loopback only, up, with
// 127.0.0.2, 127.0.0.3, 127.0.0.7 and 127.0.0.9 as addresses of their own
// (so that a connection to one of them also comes from it), and no route
// out. Deleted by name when done.
class NetNamespace {
public:
    static constexpr const char* kExtraAddresses[] = {"127.0.0.2", "127.0.0.3", "127.0.0.7", "127.0.0.9"};

    NetNamespace() = default;
    NetNamespace(const NetNamespace&) = delete;
    NetNamespace& operator=(const NetNamespace&) = delete;
    ~NetNamespace() { Delete(); }

    // Empty on success, else why not.
    std::string Create()
    {
        static std::atomic<int> counter{0};
        const std::string name = "vardolin-t-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
        if (RunQuiet({"ip", "netns", "add", name}) != 0)
            return "ip netns add " + name + " failed";
        name_ = name;
        if (RunQuiet({"ip", "-n", name_, "link", "set", "lo", "up"}) != 0)
            return "cannot bring loopback up in " + name_;
        for (const char* a : kExtraAddresses)
            if (RunQuiet({"ip", "-n", name_, "addr", "add", std::string(a) + "/32", "dev", "lo"}) != 0)
                return std::string("cannot add ") + a + " in " + name_;
        return {};
    }
    void Delete()
    {
        if (!name_.empty())
            RunQuiet({"ip", "netns", "delete", name_});
        name_.clear();
    }
    // argv run inside the namespace (ip execs it: the pid stays the program's).
    std::vector<std::string> Wrap(const std::vector<std::string>& argv) const
    {
        std::vector<std::string> v = {"ip", "netns", "exec", name_};
        v.insert(v.end(), argv.begin(), argv.end());
        return v;
    }

    // Runs fn on a thread that has entered the namespace; false when it
    // could not enter (fn then does not run). The rest of the test stays
    // where it was.
    bool Within(const std::function<void()>& fn) const
    {
        bool entered = false;
        std::thread t([&] {
            const int fd = open(("/run/netns/" + name_).c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0)
                return;
            entered = setns(fd, CLONE_NEWNET) == 0;
            close(fd);
            if (entered)
                fn();
        });
        t.join();
        return entered;
    }

    // Its name under /run/netns ("" before Create).
    const std::string& Name() const { return name_; }

private:
    std::string name_;
};

// One smbd for the whole suite, in a temporary folder of its own.
struct Server {
    enum class Network {
        Host,          // the machine's loopback, a free port, 139 when free
        OwnNamespace,  // a namespace of the test's own: 445 and 139
    };
    fs::path root;
    std::uint16_t port = 0;
    bool netbios = false;               // also listening on 139 for NetBIOS clients
    std::string noNetbios;              // why not, when not
    std::unique_ptr<NetNamespace> net;  // set when it runs in one
    std::unique_ptr<Child> smbd;
    std::string skip;

    // A program's argv as it runs beside the server (in its namespace).
    std::vector<std::string> Beside(const std::vector<std::string>& argv) const { return net ? net->Wrap(argv) : argv; }
    bool ListeningOn(std::uint16_t p) const
    {
        if (!net)
            return Listening(p);
        bool yes = false;
        return net->Within([&] { yes = Listening(p); }) && yes;
    }

    fs::path Conf() const { return root / "smb.conf"; }
    fs::path Share() const { return root / "share"; }

    void WriteConfig()
    {
        std::ofstream c(Conf());
        const std::string r = root.string();
        c << "[global]\n"
             "   workgroup = VARDOLINT\n"
             "   netbios name = VARDOLINSRV\n"
             "   server role = standalone server\n"
             "   interfaces = 127.0.0.1";
        if (net)
            for (const char* a : NetNamespace::kExtraAddresses)
                c << " " << a;
        c << "\n"
             "   bind interfaces only = yes\n"
             "   smb ports = "
          << port << (netbios ? " 139" : "")
          << "\n"
             "   disable netbios = yes\n"
             "   lock directory = "
          << r
          << "/lock\n"
             "   state directory = "
          << r
          << "/state\n"
             "   cache directory = "
          << r
          << "/cache\n"
             "   pid directory = "
          << r
          << "/pid\n"
             "   private dir = "
          << r
          << "/private\n"
             "   ncalrpc dir = "
          << r
          << "/ncalrpc\n"
             "   binddns dir = "
          << r
          << "/binddns\n"
             "   log file = "
          << r
          << "/log/log.%m\n"
             "   log level = 1\n"
             "   passdb backend = tdbsam\n"
             "   map to guest = Bad User\n"
             "   guest account = nobody\n"
             "   load printers = no\n"
             "   printing = bsd\n"
             "   printcap name = /dev/null\n"
             "   disable spoolss = yes\n"
             "[pub]\n   path = "
          << r
          << "/share\n   read only = no\n   guest ok = yes\n"
             "[priv]\n   path = "
          << r << "/share\n   read only = no\n   valid users = vardolin-t1 vardolin-t2\n";
    }

    bool Start()
    {
        smbd = std::make_unique<Child>(Beside({"/usr/sbin/smbd", "-s", Conf().string(), "-F"}),
                                       root / "log" / "smbd.out");
        return Eventually(
            [&] {
                return ListeningOn(port) && (!netbios || ListeningOn(139)) && fs::exists(root / "pid" / "smbd.pid");
            },
            100, 100ms);
    }

    void Stop()
    {
        if (smbd)
            smbd->Stop();
        smbd.reset();
        StopDcerpcd();
    }

    // samba-dcerpcd may have been started on demand for this configuration
    // and outlive smbd: end it by the pid in our own pid directory.
    void StopDcerpcd()
    {
        for (const char* name : {"samba-dcerpcd.pid", "rpcd_classic.pid"}) {
            const std::string t = ReadAll(root / "pid" / name);
            const long pid = std::atol(t.c_str());
            if (pid > 1)
                kill(static_cast<pid_t>(pid), SIGTERM);
        }
    }

    void Setup(Network network = Network::Host)
    {
        if (geteuid() != 0) {
            skip = "needs root (smbd, smbstatus, useradd)";
            return;
        }
        for (const char* tool : {"/usr/sbin/smbd", "/usr/bin/smbstatus", "/usr/bin/smbcontrol", "/usr/bin/smbclient",
                                 "/usr/bin/smbpasswd", "/usr/bin/setpriv"})
            if (!Have(tool)) {
                skip = std::string(tool) + " is not installed";
                return;
            }
        std::string t = (fs::temp_directory_path() / "vardolin-smbd-XXXXXX").string();
        if (!mkdtemp(t.data())) {
            skip = "no temporary folder";
            return;
        }
        root = t;
        for (const char* d : {"lock", "state", "cache", "pid", "private", "ncalrpc", "binddns", "log", "share", "vlog"})
            fs::create_directories(root / d);
        // Readable for the run as nobody; the share and the log folder writable.
        chmod(root.c_str(), 0755);
        chmod((root / "share").c_str(), 0777);
        chmod((root / "vlog").c_str(), 0777);
        if (network == Network::OwnNamespace) {
            net = std::make_unique<NetNamespace>();
            if (const std::string why = net->Create(); !why.empty()) {
                // The rest still runs on the machine's loopback; what needs
                // 139 does not, as that port may be anybody's there.
                net.reset();
                noNetbios = "no network namespace of the test's own: " + why;
            }
        }
        if (net) {
            port = 445;
            netbios = true;
        } else {
            port = FreePort();
            netbios = network == Network::Host && PortFree(139);
            if (!netbios && noNetbios.empty())
                noNetbios = "port 139 is taken on this machine";
        }
        WriteConfig();
        chmod(Conf().c_str(), 0644);
        for (int i = 1; i <= 3; ++i)
            std::ofstream(Share() / ("f" + std::to_string(i) + ".txt")) << "file " << i << "\n";
        for (const char* user : {"vardolin-t1", "vardolin-t2"}) {
            if (RunQuiet({"getent", "passwd", user}) != 0 &&
                RunQuiet({"useradd", "-M", "-N", "-s", "/usr/sbin/nologin", user}) != 0) {
                skip = std::string("cannot add the user ") + user;
                return;
            }
            const std::string pw = std::string(kPassword) + "\n" + kPassword + "\n";
            if (RunQuiet({"smbpasswd", "-c", Conf().string(), "-s", "-a", user}, pw) != 0) {
                skip = std::string("smbpasswd failed for ") + user;
                return;
            }
        }
        if (!Start())
            skip = "smbd did not start: " + ReadAll(root / "log" / "smbd.out");
    }

    void Teardown()
    {
        Stop();
        net.reset();
        if (!root.empty()) {
            std::error_code ec;
            fs::remove_all(root, ec);
        }
    }
};

// The suite's server, set up by the test program's environment.
inline Server* gServer = nullptr;

// An smbclient holding a session (and, on request, a file) open.
class Client {
public:
    // serverAddress is where it connects to, and in the server's namespace
    // also where it comes from.
    Client(const std::string& tag, const std::string& share, const std::string& user, std::uint16_t port,
           const std::string& netbiosName = "", const std::string& serverAddress = "127.0.0.1")
        : out_(gServer->root / "log" / ("client-" + tag + ".out"))
    {
        // Unbuffered, so that its prompt and each "fnum" show as they happen.
        std::vector<std::string> argv = {"stdbuf",
                                         "-o0",
                                         "-e0",
                                         "smbclient",
                                         "//" + serverAddress + "/" + share,
                                         "-p",
                                         std::to_string(port),
                                         "-s",
                                         gServer->Conf().string()};
        if (user.empty()) {
            argv.push_back("-N");
        } else {
            argv.push_back("-U");
            argv.push_back(user + "%" + kPassword);
        }
        if (!netbiosName.empty()) {
            // The server's configuration turns NetBIOS off for nmbd; the
            // client needs it on to speak the session service on 139.
            argv.push_back("-n");
            argv.push_back(netbiosName);
            argv.push_back("--option=disable netbios=no");
        }
        child_ = std::make_unique<Child>(gServer->Beside(argv), out_);
    }
    bool Ready()
    {
        return Eventually([&] { return ReadAll(out_).find("Try \"help\"") != std::string::npos; }, 50, 100ms);
    }
    void Open(const std::string& file) { child_->Send("open " + file + "\n"); }
    void Close(int fnum) { child_->Send("close " + std::to_string(fnum) + "\n"); }
    bool Opened(int n)
    {
        return Eventually(
            [&] {
                const std::string t = ReadAll(out_);
                int count = 0;
                for (auto p = t.find("fnum "); p != std::string::npos; p = t.find("fnum ", p + 1))
                    ++count;
                return count >= n;
            },
            50, 100ms);
    }
    Child& Process() { return *child_; }

private:
    fs::path out_;
    std::unique_ptr<Child> child_;
};

}  // namespace vardolin::sambatest
