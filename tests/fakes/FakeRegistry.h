/*
 * Open checks the scripted failures and hands out a numbered handle. The first open for writing
 * copies keys into staged_, where sets and deletes then go, and Commit puts the copy back into
 * keys or drops it. Write handles share that one copy, so the first of them to be closed or
 * flushed commits the changes made through the others as well. The test helpers work on keys
 * directly and see only what has been committed.
 */
#pragma once
// An in-memory registry for unit tests. Changes made through a key opened
// for writing are committed when that key is closed or flushed, as the real
// store writes its file then; a scripted failure drops them, so the stored
// values stay as they were.
#include <algorithm>
#include <cctype>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/Registry.h"

namespace vardolin::fakes {

class FakeRegistry : public platform::Registry {
public:
    using Values = std::vector<std::pair<std::string, platform::RegData>>;  // in write order
    // Key path without the root, e.g. "SoftWare\\Vardolin" -> values.
    std::map<std::string, Values> keys;

    // Scripted failures.
    bool denyWrite = false;                     // opening any key for writing: ERROR_ACCESS_DENIED
    std::set<std::string> failSet;              // value names whose RegSetValueExA fails
    long closeError = platform::ERROR_SUCCESS;  // the commit of a write key fails with this
    // Becomes RegLastErrorText's answer after a denied open for writing, a set listed in failSet
    // or a failed commit; other errors leave the last text in place.
    std::string errorText = "fake failure";
    std::optional<platform::RegProblem> problem;  // the store could not be read
    std::string storeFile = "/etc/vardolin/registry.reg";

    // What happened, in order: "set Key\\Name", "delete Key\\Name".
    std::vector<std::string> log;

    // Test helpers.
    void Put(const std::string& key, const std::string& name, platform::RegData data)
    {
        Values& v = keys[Norm(key)];
        for (auto& [n, d] : v)
            if (Same(n, name)) {
                // A value written again keeps its place in the order and the spelling of its first
                // name.
                d = std::move(data);
                return;
            }
        v.emplace_back(name, std::move(data));
    }
    void Remove(const std::string& key, const std::string& name)
    {
        auto it = FindKey(keys, Norm(key));
        if (it != keys.end())
            std::erase_if(it->second, [&](auto& p) { return Same(p.first, name); });
    }
    // The pointer leads into keys, so a later Put, Remove or commit can leave it dangling. Null
    // means that the key or the value is missing.
    const platform::RegData* Get(const std::string& key, const std::string& name) const
    {
        auto it = FindKey(keys, Norm(key));
        if (it == keys.end())
            return nullptr;
        for (auto& [n, d] : it->second)
            if (Same(n, name))
                return &d;
        return nullptr;
    }
    std::vector<std::string> Names(const std::string& key) const
    {
        std::vector<std::string> out;
        auto it = FindKey(keys, Norm(key));
        if (it != keys.end())
            for (auto& [n, d] : it->second)
                out.push_back(n);
        return out;
    }

    long RegOpenKeyExA(platform::HKEY root, const std::string& sub, std::uint32_t access,
                       platform::HKEY& result) override
    {
        // Any access other than exactly KEY_READ counts as opening for writing.
        return Open(root, sub, access != platform::KEY_READ, false, result);
    }
    long RegCreateKeyExA(platform::HKEY root, const std::string& sub, std::uint32_t, std::uint32_t,
                         platform::HKEY& result) override
    {
        return Open(root, sub, true, true, result);
    }
    long RegQueryValueExA(platform::HKEY h, const std::string& name, platform::RegData* data) override
    {
        auto it = handles_.find(h);
        if (it == handles_.end())
            return platform::ERROR_INVALID_HANDLE;
        // A write handle sees its own uncommitted changes; a read handle sees the committed state.
        const auto& store = it->second.write ? staged_ : keys;
        auto k = FindKey(store, it->second.path);
        if (k != store.end())
            for (auto& [n, d] : k->second)
                if (Same(n, name)) {
                    // With null data the call only tells whether the value exists.
                    if (data)
                        *data = d;
                    return platform::ERROR_SUCCESS;
                }
        return platform::ERROR_FILE_NOT_FOUND;
    }
    long RegSetValueExA(platform::HKEY h, const std::string& name, const platform::RegData& data) override
    {
        auto it = handles_.find(h);
        // An unknown handle and one opened for reading get the same answer, and neither reaches
        // the log.
        if (it == handles_.end() || !it->second.write)
            return platform::ERROR_ACCESS_DENIED;
        // Logged before the scripted failure, so the log shows attempts, not only successes. The
        // path is spelled as this handle was opened.
        log.push_back("set " + it->second.path + "\\" + name);
        // Matched by exact spelling, unlike value names elsewhere here, which ignore case.
        if (failSet.count(name)) {
            lastText_ = errorText;
            return platform::ERROR_ACCESS_DENIED;
        }
        Values& v = staged_[it->second.path];
        for (auto& [n, d] : v)
            if (Same(n, name)) {
                d = data;
                return platform::ERROR_SUCCESS;
            }
        v.emplace_back(name, data);
        return platform::ERROR_SUCCESS;
    }
    long RegDeleteValueA(platform::HKEY h, const std::string& name) override
    {
        auto it = handles_.find(h);
        if (it == handles_.end() || !it->second.write)
            return platform::ERROR_ACCESS_DENIED;
        // Logged even when the value turns out not to exist.
        log.push_back("delete " + it->second.path + "\\" + name);
        Values& v = staged_[it->second.path];
        auto pos = std::find_if(v.begin(), v.end(), [&](auto& p) { return Same(p.first, name); });
        if (pos == v.end())
            return platform::ERROR_FILE_NOT_FOUND;
        v.erase(pos);
        return platform::ERROR_SUCCESS;
    }
    long RegFlushKey(platform::HKEY h) override { return Commit(h); }
    long RegCloseKey(platform::HKEY h) override
    {
        // The commit must come before the erase, since it looks the handle up. The handle is gone
        // afterwards even if the commit failed.
        const long rc = Commit(h);
        handles_.erase(h);
        return rc;
    }
    std::string RegLastErrorText() override { return lastText_; }
    std::optional<platform::RegProblem> RegLoadProblem() override { return problem; }
    std::string RegStoreFile() override { return storeFile; }

    // Lets a test check that each opened key was closed again.
    int OpenHandles() const { return int(handles_.size()); }

private:
    struct Handle {
        std::string path;
        bool write;
    };

    static std::string Upper(std::string s)
    {
        for (char& c : s)
            c = char(std::toupper(static_cast<unsigned char>(c)));
        return s;
    }
    static bool Same(const std::string& a, const std::string& b) { return Upper(a) == Upper(b); }
    // Strips backslashes at both ends only: "\\SoftWare\\Vardolin\\" becomes "SoftWare\\Vardolin",
    // its inner one kept.
    static std::string Norm(std::string p)
    {
        while (!p.empty() && p.front() == '\\')
            p.erase(0, 1);
        while (!p.empty() && p.back() == '\\')
            p.pop_back();
        return p;
    }
    // Searches linearly because the map orders its keys with case, while registry paths ignore it.
    // The template serves const and non-const maps with the matching iterator.
    template <class M>
    static auto FindKey(M& m, const std::string& path) -> decltype(m.begin())
    {
        for (auto it = m.begin(); it != m.end(); ++it)
            if (Same(it->first, path))
                return it;
        return m.end();
    }
    // A key also exists when it is only the parent of a stored one: with "SoftWare\\Vardolin"
    // stored, "software" is found. The added backslash keeps "Soft" from matching.
    bool Exists(const std::string& path) const
    {
        for (auto& [k, v] : keys)
            if (Same(k, path) || Upper(k).rfind(Upper(path) + "\\", 0) == 0)
                return true;
        return false;
    }
    long Open(platform::HKEY root, const std::string& sub, bool write, bool create, platform::HKEY& result)
    {
        // The order of the checks decides which error wins: a wrong root, then an unreadable
        // store, then denied writing, then a missing key. On each of them result stays untouched.
        if (root != platform::HKEY_LOCAL_MACHINE)
            return platform::ERROR_INVALID_HANDLE;
        if (problem)
            return platform::ERROR_BADDB;
        if (write && denyWrite) {
            lastText_ = errorText;
            return platform::ERROR_ACCESS_DENIED;
        }
        const std::string path = Norm(sub);
        if (!Exists(path)) {
            if (!create)
                return platform::ERROR_FILE_NOT_FOUND;
            keysCreated_.insert(path);
        }
        // Only the first write open takes the copy; a second copy would throw away changes already
        // staged by another handle.
        if (write && !writing_) {
            staged_ = keys;
            writing_ = true;
        }
        // Stages an empty key, so a key created without values is still stored by the commit.
        if (create && FindKey(staged_, path) == staged_.end())
            staged_[path];
        // Numbers start at 0x100 and are not reused, so a closed handle stays invalid.
        result = next_++;
        handles_[result] = Handle{path, write};
        return platform::ERROR_SUCCESS;
    }
    long Commit(platform::HKEY h)
    {
        auto it = handles_.find(h);
        if (it == handles_.end())
            return platform::ERROR_INVALID_HANDLE;
        // Read handles have nothing to commit, so closeError does not affect them.
        if (!it->second.write || !writing_)
            return platform::ERROR_SUCCESS;
        // Reset on success and failure alike, so the next open for writing starts from a fresh
        // copy of keys.
        writing_ = false;
        if (closeError != platform::ERROR_SUCCESS) {
            lastText_ = errorText;
            // Dropping the staged copy leaves keys as it was before the writing began.
            staged_.clear();
            return closeError;
        }
        keys = staged_;
        return platform::ERROR_SUCCESS;
    }

    std::map<platform::HKEY, Handle> handles_;
    std::map<std::string, Values> staged_;
    std::set<std::string> keysCreated_;
    // True from the first open for writing until the next commit, whether that succeeds or fails.
    bool writing_ = false;
    platform::HKEY next_ = 0x100;
    std::string lastText_;
};

}  // namespace vardolin::fakes
