#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "platform/Seam.h"
#include "platform/Win32Errors.h"

namespace vardolin::platform {

// The registry calls the configuration makes, with their Win32 names, codes
// and value types. On Linux the store is one text file in the .reg export
// syntax; the Run key stands for the XDG autostart folder and "MediaPath"
// for the system's sound folder.
using HKEY = std::uintptr_t;
inline constexpr HKEY HKEY_LOCAL_MACHINE = 0x80000002u;

inline constexpr std::uint32_t REG_NONE = 0;
inline constexpr std::uint32_t REG_SZ = 1;
inline constexpr std::uint32_t REG_EXPAND_SZ = 2;
inline constexpr std::uint32_t REG_BINARY = 3;
inline constexpr std::uint32_t REG_DWORD = 4;
inline constexpr std::uint32_t REG_MULTI_SZ = 7;

inline constexpr std::uint32_t KEY_READ = 0x20019;
inline constexpr std::uint32_t KEY_ALL_ACCESS = 0xF003F;
inline constexpr std::uint32_t REG_OPTION_NON_VOLATILE = 0;

// A value's type and data. REG_SZ and REG_EXPAND_SZ carry UTF-8 text without
// a terminator; REG_DWORD four bytes, least significant first; any other
// type its bytes as stored.
struct RegData {
    std::uint32_t type = REG_NONE;
    std::string bytes;
    bool operator==(const RegData&) const = default;
};

RegData RegString(std::string text);
RegData RegDword(std::uint32_t value);
// The number of a REG_DWORD; nothing for any other type or size.
std::optional<std::uint32_t> RegDwordValue(const RegData& data);

// What is wrong with a settings file, as the reader found it; the window
// words it in the user's language.
enum class RegFault : std::uint8_t {
    Unreadable,  // the whole file: no rights, not a regular file, ...
    LoneSurrogate,
    OddUtf16Length,
    NotRegedit5,
    KeyWithoutBracket,
    EmptyKeyName,
    ValueOutsideKey,
    NameWithoutQuote,
    NotKeyOrValue,
    EqualsMissing,
    TextWithoutQuote,
    AfterClosingQuote,
    BadDword,
    BadHexType,
    ColonMissing,
    ContinuedAtEnd,
    BadHexByte,
    OddTextLength,
    UnknownType,
};

// Why the store could not be read: the file, the line (0 when the whole
// file failed, e.g. no rights to read it), what is wrong, and the detail
// the fault carries (the system's words for Unreadable, the bad item for
// BadHexByte, else "").
struct RegProblem {
    std::string file;
    int line = 0;
    RegFault fault = RegFault::Unreadable;
    std::string detail;
};

class Registry {
public:
    virtual ~Registry() = default;
    // A sub-key that begins with a backslash is taken from the root key, as
    // is every sub-key under a predefined root; key names compare without case.
    virtual long RegOpenKeyExA(HKEY key, const std::string& subKey, std::uint32_t access, HKEY& result) = 0;
    virtual long RegCreateKeyExA(HKEY key, const std::string& subKey, std::uint32_t options, std::uint32_t access,
                                 HKEY& result) = 0;
    // data may be null: then only whether the value exists is asked.
    virtual long RegQueryValueExA(HKEY key, const std::string& name, RegData* data) = 0;
    virtual long RegSetValueExA(HKEY key, const std::string& name, const RegData& data) = 0;
    virtual long RegDeleteValueA(HKEY key, const std::string& name) = 0;
    // Changes made through a key opened for writing reach the file when the
    // key is flushed or closed; their result is the result of these calls.
    virtual long RegFlushKey(HKEY key) = 0;
    virtual long RegCloseKey(HKEY key) = 0;

    // A readable reason for the last failed call (file name and system
    // message), or "" when there is nothing more to say than the code.
    virtual std::string RegLastErrorText() = 0;
    // Set when the store exists but could not be read; every key in it then
    // answers ERROR_BADDB and the file is never written.
    virtual std::optional<RegProblem> RegLoadProblem() = 0;
    // The file that holds the store, for telling the user where a save went
    // wrong.
    virtual std::string RegStoreFile() = 0;
    // Forgets what was read, so that the next call reads the file as it is
    // now (the service's reload). Nothing is forgotten while a key is open
    // or a change has not reached the file.
    virtual void RegReload() {}
};

template <>
Registry& SystemInstance<Registry>();

}  // namespace vardolin::platform
