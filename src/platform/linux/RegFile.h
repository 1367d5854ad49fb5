#pragma once
// The registry store's file: the .reg export syntax of regedit 5 in UTF-8.
// Pure text in and out, so the format can be checked on its own.
#include <optional>
#include <string>
#include <vector>

#include "platform/Registry.h"

namespace vardolin::platform::regfile {

struct Value {
    std::string name;  // "" is the key's default value (@)
    RegData data;
};

struct Key {
    std::string path;  // full path, e.g. HKEY_LOCAL_MACHINE\SoftWare\Vardolin
    std::vector<Value> values;
};

// Keys in file order; key paths and value names are unique ignoring case.
struct Hive {
    std::vector<Key> keys;

    Key* Find(const std::string& path);
    const Key* Find(const std::string& path) const;
    Key& FindOrAdd(const std::string& path);
    // Whether path is a key or lies above one.
    bool Exists(const std::string& path) const;
};

Value* FindValue(Key& key, const std::string& name);

// Key names and value names compare without case (all of Unicode).
bool SameName(const std::string& a, const std::string& b);

struct ParseError {
    int line = 0;
    std::string reason;
};

// An empty text is an empty hive; anything that is not a regedit 5 file, or
// a line that cannot be read, is an error naming the line.
std::optional<ParseError> Parse(const std::string& text, Hive& hive);
std::string Format(const Hive& hive);

}  // namespace vardolin::platform::regfile
