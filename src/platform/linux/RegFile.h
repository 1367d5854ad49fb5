#pragma once
// The registry store's file: the .reg export syntax of regedit 5, read in
// UTF-8 or in the UTF-16LE with a byte-order mark that regedit itself
// writes, and written in UTF-8. Pure text in and out, so the format can be
// checked on its own.
#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <unordered_map>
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
// The lookups here walk the lists: they are for a look into a parsed file;
// the store works on an indexed Store.
struct Hive {
    std::vector<Key> keys;

    Key* Find(const std::string& path);
    const Key* Find(const std::string& path) const;
    Key& FindOrAdd(const std::string& path);
};

Value* FindValue(Key& key, const std::string& name);

// Key names and value names compare without case (all of Unicode).
bool SameName(const std::string& a, const std::string& b);
// A text equal for exactly the names SameName holds equal: what the indexes
// below are keyed by.
std::u16string NameKey(const std::string& name);

// The values of one key in their order, found by name in constant time. A
// removed value leaves a hole, filled in when holes outnumber values, so
// that removing one never moves all the others: a save that rewrites a long
// exception list removes and adds every value of its key.
class ValueTable {
public:
    // Good until the next Set or Erase.
    Value* Find(const std::string& name);
    // Replaces the value of that name where it stands, else appends it.
    void Set(const std::string& name, RegData data);
    bool Erase(const std::string& name);
    std::size_t Count() const { return slots_.size() - holes_; }
    // In order, holes left out.
    template <class Fn>
    void ForEach(Fn fn) const
    {
        for (const auto& s : slots_)
            if (s.live)
                fn(s.value);
    }
    std::vector<Value> Values() const;

private:
    struct Slot {
        std::u16string key;
        Value value;
        bool live = true;
    };
    void Compact();

    std::vector<Slot> slots_;
    std::unordered_map<std::u16string, std::size_t> index_;
    std::size_t holes_ = 0;
};

// The keys of a hive, indexed by path; a key's path keeps the spelling it
// was first given.
class Store {
public:
    struct StoredKey {
        std::string path;
        ValueTable values;
    };

    ValueTable* Find(const std::string& path);
    ValueTable& FindOrAdd(const std::string& path);
    // Whether path is a key or lies above one.
    bool Exists(const std::string& path) const;
    const std::deque<StoredKey>& Keys() const { return keys_; }
    void Clear();
    Hive ToHive() const;

private:
    std::deque<StoredKey> keys_;  // stays in place as keys are added: the parser holds the current one
    std::unordered_map<std::u16string, std::size_t> index_;
};

struct ParseError {
    int line = 0;
    RegFault fault = RegFault::NotRegedit5;
    std::string detail;  // the offending item where the fault names one
};

// An empty text is an empty hive; anything that is not a regedit 5 file
// (malformed UTF-16 included), or a line that cannot be read, is an error
// naming the line.
std::optional<ParseError> Parse(const std::string& text, Store& store);
std::optional<ParseError> Parse(const std::string& text, Hive& hive);
// Always UTF-8.
std::string Format(const Store& store);
std::string Format(const Hive& hive);

}  // namespace vardolin::platform::regfile
