/*
 * Chooses the store file from three environment values and the state of the disk. The writer goes
 * by what it may write and the reader by what exists, but both put the override first and fall
 * back to the machine's path.
 */
#include "history/HistoryPath.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace vardolin::history {

namespace fs = std::filesystem;

namespace {

std::string Env(const char* name)
{
    const char* v = std::getenv(name);
    return v != nullptr ? std::string(v) : std::string();
}

bool Exists(const std::string& path)
{
    // The error_code overload keeps exists from throwing on a file system error; a path that
    // cannot be examined counts as missing.
    std::error_code ec;
    return !path.empty() && fs::exists(path, ec);
}

// The nearest folder that exists on the way to path's folder is one this
// process may write into.
bool FolderUsable(const std::string& path)
{
    fs::path folder = fs::path(path).parent_path();
    std::error_code ec;
    while (!folder.empty() && !fs::exists(folder, ec)) {
        // The root is its own parent, so without this stop the walk upwards could loop for ever.
        if (folder == folder.parent_path())
            break;
        folder = folder.parent_path();
    }
    // Creating an entry needs write and search rights on the folder; a file already there must be
    // readable and writable too.
    return !folder.empty() && access(folder.c_str(), W_OK | X_OK) == 0 &&
           (!Exists(path) || access(path.c_str(), R_OK | W_OK) == 0);
}

}  // namespace

StorePlaces StorePlaces::Of() { return {Env("VARDOLIN_HISTORY"), Env("XDG_STATE_HOME"), Env("HOME")}; }

std::string UserStorePath(const StorePlaces& places)
{
    // The XDG rule: a relative XDG_STATE_HOME is invalid and ignored.
    if (!places.xdgStateHome.empty() && places.xdgStateHome.front() == '/')
        return places.xdgStateHome + "/vardolin/history.sqlite";
    if (!places.home.empty())
        return places.home + "/.local/state/vardolin/history.sqlite";
    return {};
}

std::string WriterStorePath(const StorePlaces& places, bool service)
{
    if (!places.overridePath.empty())
        return places.overridePath;
    // A service gets the machine's path even when it is not writable, so it does not end up in a
    // user's folder.
    if (service || FolderUsable(kMachineStorePath))
        return kMachineStorePath;
    const std::string own = UserStorePath(places);
    return own.empty() ? kMachineStorePath : own;
}

std::string ReaderStorePath(const StorePlaces& places)
{
    if (!places.overridePath.empty())
        return places.overridePath;
    if (Exists(kMachineStorePath))
        return kMachineStorePath;
    const std::string own = UserStorePath(places);
    return Exists(own) ? own : kMachineStorePath;
}

}  // namespace vardolin::history
