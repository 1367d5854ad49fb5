#include "platform/linux/SocketOwners.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <unordered_set>
#include <utility>

namespace vardolin::platform {
namespace {

// A decimal name (a process or file number), or nullopt.
bool Number(const char* name, std::uint32_t& out)
{
    const char* end = name + std::strlen(name);
    if (name == end)
        return false;
    const auto [p, ec] = std::from_chars(name, end, out);
    return ec == std::errc() && p == end;
}

std::vector<std::string> Names(const std::string& dir, bool numbersOnly)
{
    std::vector<std::string> names;
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr)
        return names;  // gone, or another user's process
    while (const dirent* e = ::readdir(d)) {
        std::uint32_t n = 0;
        if (numbersOnly ? Number(e->d_name, n) : e->d_name[0] != '.')
            names.emplace_back(e->d_name);
    }
    ::closedir(d);
    return names;
}

// The inode of a "socket:[INODE]" link text, or 0.
std::uint32_t SocketInode(std::string_view link)
{
    constexpr std::string_view prefix = "socket:[";
    if (link.size() <= prefix.size() + 1 || link.substr(0, prefix.size()) != prefix || link.back() != ']')
        return 0;
    std::uint32_t inode = 0;
    const char* first = link.data() + prefix.size();
    const char* last = link.data() + link.size() - 1;
    const auto [p, ec] = std::from_chars(first, last, inode);
    return ec == std::errc() && p == last ? inode : 0;
}

}  // namespace

SocketOwners::SocketOwners(std::string procRoot, std::size_t linksPerCall)
    : root_(std::move(procRoot)), linksPerCall_(std::max<std::size_t>(1, linksPerCall))
{
}

void SocketOwners::Owners(std::span<const std::uint32_t> inodes, std::vector<std::uint32_t>& pids)
{
    ++generation_;
    for (std::uint32_t inode : inodes)
        if (inode != 0)
            sockets_[inode].generation = generation_;
    bool pending = false;
    looking_ = 0;
    for (auto it = sockets_.begin(); it != sockets_.end();) {
        if (it->second.generation != generation_) {
            it = sockets_.erase(it);
            continue;
        }
        pending = pending || it->second.state == State::Pending;
        looking_ += it->second.state == State::Pending || it->second.state == State::Searched;
        ++it;
    }
    if (searching_ && looking_ == 0)
        EndSearch();  // what was looked for has gone
    else if (!searching_ && pending)
        StartSearch();
    if (searching_)
        Search(linksPerCall_);

    pids.resize(inodes.size());
    for (std::size_t i = 0; i < inodes.size(); ++i) {
        const auto it = inodes[i] != 0 ? sockets_.find(inodes[i]) : sockets_.end();
        pids[i] = it != sockets_.end() && it->second.state == State::Found ? it->second.pid : 0;
    }
}

void SocketOwners::StartSearch()
{
    searching_ = true;
    for (auto& [inode, e] : sockets_)
        if (e.state == State::Pending)
            e.state = State::Searched;
    // New connections mostly belong to the processes that hold the known
    // ones (a server accepting clients): those are read first.
    std::unordered_set<std::uint32_t> owners;
    for (const auto& [inode, e] : sockets_)
        if (e.state == State::Found)
            owners.insert(e.pid);
    processes_.clear();
    for (const std::string& name : Names(root_, true)) {
        std::uint32_t pid = 0;
        Number(name.c_str(), pid);
        processes_.push_back(pid);
    }
    // Taken from the back: the known owners go last in the vector.
    std::stable_partition(processes_.begin(), processes_.end(),
                          [&](std::uint32_t pid) { return owners.count(pid) == 0; });
    process_ = 0;
    files_.clear();
    nextFile_ = 0;
}

void SocketOwners::Search(std::size_t budget)
{
    std::string path;
    char link[64];
    while (budget > 0) {
        if (nextFile_ >= files_.size()) {
            if (processes_.empty()) {
                EndSearch();
                return;
            }
            process_ = processes_.back();
            processes_.pop_back();
            files_ = Names(root_ + "/" + std::to_string(process_) + "/fd", false);
            nextFile_ = 0;
            --budget;  // a listing costs about what a link does
            continue;
        }
        path = root_ + "/" + std::to_string(process_) + "/fd/" + files_[nextFile_++];
        --budget;
        ++linksRead_;
        const ssize_t n = ::readlink(path.c_str(), link, sizeof link);
        if (n <= 0 || std::size_t(n) >= sizeof link)
            continue;
        const std::uint32_t inode = SocketInode({link, std::size_t(n)});
        if (inode == 0)
            continue;
        const auto it = sockets_.find(inode);
        if (it != sockets_.end() && (it->second.state == State::Pending || it->second.state == State::Searched)) {
            it->second.state = State::Found;
            it->second.pid = process_;
            if (--looking_ == 0) {
                EndSearch();  // all found: the other processes need not be read
                return;
            }
        }
    }
}

void SocketOwners::EndSearch()
{
    // What a whole search did not find is in no process this program may
    // read; it is not looked for again. Sockets that came during the search
    // are still pending and get a search of their own.
    for (auto& [inode, e] : sockets_)
        if (e.state == State::Searched)
            e.state = State::Unseen;
    searching_ = false;
    processes_.clear();
    files_.clear();
    nextFile_ = 0;
}

}  // namespace vardolin::platform
