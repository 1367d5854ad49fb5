#pragma once
// The registry store over its file, the autostart folder and the sound
// folder; the program uses the system instance, tests make their own.
#include <memory>
#include <string>

#include "platform/Registry.h"

namespace vardolin::platform {

struct RegistryPlaces {
    std::string file;          // the .reg text file of the store
    std::string autostartDir;  // the Run key
    std::string soundDir;      // MediaPath, when it exists
};

// VARDOLIN_REGISTRY or /etc/vardolin/registry.reg; VARDOLIN_AUTOSTART_DIR or
// /etc/xdg/autostart; /usr/share/sounds.
RegistryPlaces DefaultRegistryPlaces();

// The file is read at the first call and written, atomically, when a key
// opened for writing is flushed or closed after a change.
std::unique_ptr<Registry> MakeFileRegistry(RegistryPlaces places);

// Replaces path with data in one step, mode 0644, as ReplaceRegularFile
// does (no link followed; root writes only into a folder of its own).
// ERROR_SUCCESS or a Win32 code, with the reason (file name and system
// message) in why.
long WriteFileAtomically(const std::string& path, const std::string& data, std::string& why);

}  // namespace vardolin::platform
