#pragma once
// Which process holds a socket, found as `ss -p` finds it: the socket's
// inode among the links of the processes' open files (/proc/PID/fd/N ->
// "socket:[INODE]"). Reading every link of every process is the expensive
// part at thousands of connections, so the answers are kept: a socket is
// looked for once, when it first appears, and a search reads at most a set
// number of links per call, going on at the next call where it stopped.
#include <cstdint>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

namespace vardolin::platform {

class SocketOwners {
public:
    // procRoot is the proc file system ("/proc"; a test gives a tree of its
    // own); linksPerCall bounds the links one call reads.
    explicit SocketOwners(std::string procRoot = "/proc", std::size_t linksPerCall = 8192);

    // pids[i] := the process holding the socket of inodes[i]: 0 when not
    // found (yet, or ever: a process this program may not look at, a
    // socket without a file). Sockets no longer given are forgotten.
    void Owners(std::span<const std::uint32_t> inodes, std::vector<std::uint32_t>& pids);

    // Links read by the calls so far, for tests of the bound.
    std::size_t LinksRead() const { return linksRead_; }

private:
    enum class State : std::uint8_t { Pending, Searched, Found, Unseen };
    struct Entry {
        std::uint32_t pid = 0;
        std::uint32_t generation = 0;
        State state = State::Pending;
    };

    void StartSearch();
    // Reads links until the budget is spent or the search is through.
    void Search(std::size_t budget);
    void EndSearch();

    std::string root_;
    std::size_t linksPerCall_;
    std::unordered_map<std::uint32_t, Entry> sockets_;
    std::uint32_t generation_ = 0;
    std::size_t linksRead_ = 0;
    std::size_t looking_ = 0;  // sockets pending or searched for

    // The search under way: the processes still to read, the open files of
    // the one being read and how far it got.
    bool searching_ = false;
    std::vector<std::uint32_t> processes_;
    std::uint32_t process_ = 0;
    std::vector<std::string> files_;
    std::size_t nextFile_ = 0;
};

}  // namespace vardolin::platform
