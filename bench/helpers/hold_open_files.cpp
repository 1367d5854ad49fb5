// Holds files open on an SMB share through one session, for the benchmarks
// that need a server with thousands of open files.
//
//   hold_open_files SERVER PORT SHARE USER PASSWORD PREFIX
//
// Reads commands from standard input, one a line:
//   hold N   open or close files until exactly N are open (PREFIX0 ...
//            PREFIX<N-1>, made when missing), then print "ready N"; on a
//            failed open print "failed K errno text" with K the count held.
// Ends, closing everything, when standard input closes or on SIGTERM.
// One process is one session: libsmbclient keeps a single connection per
// server and share for the context's life, and an open file costs the
// client no descriptor, so a process holds any count the server allows.
#include <libsmbclient.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

volatile sig_atomic_t stopRequested = 0;

void OnTerm(int) { stopRequested = 1; }

// One line from standard input; false at its end or on SIGTERM.
bool ReadLine(std::string& line)
{
    line.clear();
    for (;;) {
        char c;
        const ssize_t n = ::read(0, &c, 1);
        if (n == 1) {
            if (c == '\n')
                return true;
            line.push_back(c);
            continue;
        }
        if (n < 0 && errno == EINTR && !stopRequested)
            continue;
        return false;
    }
}

std::string user, password;

void Credentials(SMBCCTX*, const char*, const char*, char* workgroup, int workgroupLength, char* username,
                 int usernameLength, char* pass, int passLength)
{
    std::snprintf(workgroup, std::size_t(workgroupLength), "%s", "WORKGROUP");
    std::snprintf(username, std::size_t(usernameLength), "%s", user.c_str());
    std::snprintf(pass, std::size_t(passLength), "%s", password.c_str());
}

void Say(const std::string& text)
{
    std::fputs((text + "\n").c_str(), stdout);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 7) {
        std::fprintf(stderr, "usage: %s SERVER PORT SHARE USER PASSWORD PREFIX\n", argv[0]);
        return 2;
    }
    const std::string server = argv[1], share = argv[3], prefix = argv[6];
    user = argv[4];
    password = argv[5];
    const int port = std::atoi(argv[2]);

    struct sigaction sa {};
    sa.sa_handler = OnTerm;  // no SA_RESTART: the read must return
    sigaction(SIGTERM, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);
    // The library's own sockets and files; generous, as it costs nothing.
    rlimit rl{};
    if (getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur < rl.rlim_max) {
        rl.rlim_cur = rl.rlim_max;
        setrlimit(RLIMIT_NOFILE, &rl);
    }

    SMBCCTX* ctx = smbc_new_context();
    if (ctx == nullptr) {
        Say("failed 0 " + std::to_string(errno) + " no context");
        return 1;
    }
    smbc_setDebug(ctx, 0);
    smbc_setPort(ctx, static_cast<uint16_t>(port));
    smbc_setOptionNoAutoAnonymousLogin(ctx, 1);
    smbc_setOptionUseKerberos(ctx, 0);
    smbc_setOptionFallbackAfterKerberos(ctx, 1);
    smbc_setFunctionAuthDataWithContext(ctx, Credentials);
    if (smbc_init_context(ctx) == nullptr) {
        Say("failed 0 " + std::to_string(errno) + " context does not start");
        smbc_free_context(ctx, 1);
        return 1;
    }
    smbc_open_fn open = smbc_getFunctionOpen(ctx);
    smbc_close_fn close = smbc_getFunctionClose(ctx);
    const std::string base = "smb://" + server + "/" + share + "/" + prefix;

    std::vector<SMBCFILE*> files;
    std::string line;
    while (!stopRequested && ReadLine(line)) {
        if (line.rfind("hold ", 0) != 0) {
            Say("failed " + std::to_string(files.size()) + " 0 unknown command");
            continue;
        }
        const std::size_t want = std::strtoul(line.c_str() + 5, nullptr, 10);
        bool ok = true;
        while (files.size() > want) {
            close(ctx, files.back());
            files.pop_back();
        }
        while (files.size() < want && !stopRequested) {
            const std::string url = base + std::to_string(files.size());
            SMBCFILE* f = open(ctx, url.c_str(), O_RDWR | O_CREAT, 0644);
            if (f == nullptr) {
                const int e = errno;
                Say("failed " + std::to_string(files.size()) + " " + std::to_string(e) + " " + std::strerror(e));
                ok = false;
                break;
            }
            files.push_back(f);
        }
        if (ok && !stopRequested)
            Say("ready " + std::to_string(files.size()));
    }
    for (SMBCFILE* f : files)
        close(ctx, f);
    smbc_free_context(ctx, 1);
    return 0;
}
