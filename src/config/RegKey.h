#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "platform/Registry.h"

namespace vardolin::config {

// The thin key object the settings use: the root key and one open key.
// Every failure keeps its code, so a caller can say why a save did not go.
class RegistryKey {
public:
    RegistryKey() = default;
    ~RegistryKey();
    RegistryKey(const RegistryKey&) = delete;
    RegistryKey& operator=(const RegistryKey&) = delete;

    bool OpenKeyReadOnly(const std::string& path);
    // Full access; creates the key (and the keys above it) when canCreate.
    bool OpenKey(const std::string& path, bool canCreate);
    bool IsOpen() const { return open_; }

    bool ValueExists(const std::string& name);
    std::optional<platform::RegData> Read(const std::string& name);
    bool Write(const std::string& name, const platform::RegData& data);
    bool WriteString(const std::string& name, const std::string& text);
    bool WriteInteger(const std::string& name, std::int32_t value);
    bool WriteBool(const std::string& name, bool value) { return WriteInteger(name, value ? 1 : 0); }
    bool DeleteValue(const std::string& name);
    // Writes what changed; false when that failed.
    bool CloseKey();

    long LastResult() const { return last_; }

private:
    bool Check(long rc);

    platform::HKEY key_ = 0;
    bool open_ = false;
    long last_ = platform::ERROR_SUCCESS;
};

// What is wrong with the settings file, in the current language: the
// fault's text, or for an unreadable file the system's words.
std::string RegProblemReason(const platform::RegProblem& problem);

// Why a registry call failed, for a message to the user.
std::string RegFailureText(long code);

}  // namespace vardolin::config
