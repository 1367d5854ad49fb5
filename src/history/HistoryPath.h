#pragma once
// Where the history store lives. The machine's store is the service's (or
// a root window's); an ordinary user's window with no service writes one
// of its own under the user's state folder, since it may not make the
// machine's folder. VARDOLIN_HISTORY names the file for every one of them.
#include <string>

namespace vardolin::history {

inline constexpr const char* kMachineStorePath = "/var/lib/vardolin/history.sqlite";

// What the choice looks at, taken from the process by Of(); tests fill it.
struct StorePlaces {
    std::string overridePath;  // VARDOLIN_HISTORY, "" when unset
    std::string xdgStateHome;  // XDG_STATE_HOME
    std::string home;          // HOME
    static StorePlaces Of();
};

// The user's own store: $XDG_STATE_HOME/vardolin/history.sqlite, else
// ~/.local/state/vardolin/history.sqlite ("" with neither set).
std::string UserStorePath(const StorePlaces& places);

// The file a writer uses: the override, else the machine's store when its
// folder is there and writable or can be made, else (a window only) the
// user's own.
std::string WriterStorePath(const StorePlaces& places, bool service);

// The file a reader opens: the override, else the machine's store when it
// exists, else the user's own when it exists, else the machine's (which a
// reader then reports missing).
std::string ReaderStorePath(const StorePlaces& places);

}  // namespace vardolin::history
