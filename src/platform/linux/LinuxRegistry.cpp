#include "platform/linux/LinuxRegistry.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>

#include "platform/linux/Autostart.h"
#include "platform/linux/RegFile.h"
#include "platform/linux/RegularFile.h"

namespace vardolin::platform {

namespace {

const char* const kRoot = "HKEY_LOCAL_MACHINE";
const char* const kRunPath = "HKEY_LOCAL_MACHINE\\SoftWare\\Microsoft\\Windows\\CurrentVersion\\Run";
const char* const kCurrentVersionPath = "HKEY_LOCAL_MACHINE\\SoftWare\\Microsoft\\Windows\\CurrentVersion";
const char* const kMediaPath = "MediaPath";

long FromErrno(int e)
{
    switch (e) {
    case EACCES:
    case EPERM:
    case EROFS: return ERROR_ACCESS_DENIED;
    case ENOSPC:
    case EDQUOT: return ERROR_DISK_FULL;
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    default: return ERROR_CANTWRITE;
    }
}

std::string Reason(const std::string& path, int e) { return path + ": " + std::strerror(e); }

bool IsDir(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// "/a/b" gives "/a", "/a" gives "/" and a bare "a" gives ".", so the recursion in MakeDirs ends at
// a folder that exists.
std::string Parent(const std::string& path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// mkdir -p; errno is left set on failure.
bool MakeDirs(const std::string& path)
{
    if (path.empty() || IsDir(path))
        return true;
    if (!MakeDirs(Parent(path)))
        return false;
    // EEXIST counts as success because another process may have made the folder since IsDir
    // looked.
    return ::mkdir(path.c_str(), 0755) == 0 || errno == EEXIST;
}

// Splits at backslashes and drops empty parts, so leading, doubled and trailing backslashes make
// no difference to the result.
std::vector<std::string> Components(const std::string& path)
{
    std::vector<std::string> parts;
    std::string part;
    for (char c : path) {
        if (c == '\\') {
            if (!part.empty())
                parts.push_back(std::move(part));
            // A moved-from string has no specified content, so it is cleared before it is filled
            // again.
            part.clear();
        } else {
            part += c;
        }
    }
    if (!part.empty())
        parts.push_back(std::move(part));
    return parts;
}

class FileRegistry final : public Registry {
public:
    explicit FileRegistry(RegistryPlaces places) : places_(std::move(places)) {}

    long RegOpenKeyExA(HKEY key, const std::string& subKey, std::uint32_t access, HKEY& result) override
    {
        return Open(key, subKey, access, false, result);
    }

    long RegCreateKeyExA(HKEY key, const std::string& subKey, std::uint32_t, std::uint32_t access,
                         HKEY& result) override
    {
        return Open(key, subKey, access, true, result);
    }

    long RegQueryValueExA(HKEY key, const std::string& name, RegData* data) override
    {
        Handle* h = Find(key);
        if (!h)
            return Fail(ERROR_INVALID_HANDLE, "");
        RegData found;
        if (h->kind == Kind::Run) {
            const std::string file = EntryFile(name);
            std::string text;
            // An entry that is not a regular file is no entry of ours.
            if (file.empty() || ReadRegularFile(file, text))
                return Fail(ERROR_FILE_NOT_FOUND, "");
            // An entry in which no program is found still counts as existing and reads as an empty
            // string.
            found = RegString(autostart::ExecProgram(text).value_or(""));
        } else if (h->kind == Kind::CurrentVersion && regfile::SameName(name, kMediaPath)) {
            // MediaPath is answered from the folder before the store is consulted, so it can be
            // read even when the registry file does not load.
            if (!IsDir(places_.soundDir))
                return Fail(ERROR_FILE_NOT_FOUND, "");
            found = RegString(places_.soundDir);
        } else {
            // Load has already put the file and the reason in lastError_, so the code is returned
            // without Fail, which would overwrite that text.
            if (Load() != ERROR_SUCCESS)
                return ERROR_BADDB;
            regfile::ValueTable* k = store_.Find(h->path);
            regfile::Value* v = k ? k->Find(name) : nullptr;
            if (!v)
                return Fail(ERROR_FILE_NOT_FOUND, "");
            found = v->data;
        }
        // A null data pointer turns the call into a plain test of whether the value exists.
        if (data)
            *data = std::move(found);
        return ERROR_SUCCESS;
    }

    long RegSetValueExA(HKEY key, const std::string& name, const RegData& data) override
    {
        Handle* h = Find(key);
        if (!h)
            return Fail(ERROR_INVALID_HANDLE, "");
        if (!h->write)
            return Fail(ERROR_ACCESS_DENIED, "the key is open for reading only");
        if (h->kind == Kind::Run) {
            const std::string file = EntryFile(name);
            if (file.empty() || (data.type != REG_SZ && data.type != REG_EXPAND_SZ))
                return Fail(ERROR_INVALID_PARAMETER, "an autostart entry holds the path of a program");
            std::string why;
            // The entry reaches the disk here; dirty_ concerns only the store, so closing the key
            // has nothing left to save for it.
            const long rc = WriteFileAtomically(file, autostart::DesktopEntry(name, data.bytes), why);
            return rc == ERROR_SUCCESS ? rc : Fail(rc, why);
        }
        if (h->kind == Kind::CurrentVersion && regfile::SameName(name, kMediaPath))
            return Fail(ERROR_ACCESS_DENIED, "MediaPath is the system's sound folder");
        if (Load() != ERROR_SUCCESS)
            return ERROR_BADDB;
        // FindOrAdd is needed because Open lets a CurrentVersion key through without an entry in
        // the store; the first value set creates it.
        store_.FindOrAdd(h->path).Set(name, data);
        dirty_ = true;
        return ERROR_SUCCESS;
    }

    long RegDeleteValueA(HKEY key, const std::string& name) override
    {
        Handle* h = Find(key);
        if (!h)
            return Fail(ERROR_INVALID_HANDLE, "");
        if (!h->write)
            return Fail(ERROR_ACCESS_DENIED, "the key is open for reading only");
        if (h->kind == Kind::Run) {
            const std::string file = EntryFile(name);
            if (file.empty())
                return Fail(ERROR_FILE_NOT_FOUND, "");
            // A missing entry gives ENOENT, which FromErrno turns into the same code as a value
            // missing from the store.
            if (::unlink(file.c_str()) != 0)
                return Fail(FromErrno(errno), Reason(file, errno));
            return ERROR_SUCCESS;
        }
        if (h->kind == Kind::CurrentVersion && regfile::SameName(name, kMediaPath))
            return Fail(ERROR_ACCESS_DENIED, "MediaPath is the system's sound folder");
        if (Load() != ERROR_SUCCESS)
            return ERROR_BADDB;
        regfile::ValueTable* k = store_.Find(h->path);
        if (!k || !k->Erase(name))
            return Fail(ERROR_FILE_NOT_FOUND, "");
        dirty_ = true;
        return ERROR_SUCCESS;
    }

    long RegFlushKey(HKEY key) override
    {
        Handle* h = Find(key);
        if (!h)
            return Fail(ERROR_INVALID_HANDLE, "");
        // Save writes the whole store, so a flush also carries changes made through other handles.
        return h->write ? Save() : ERROR_SUCCESS;
    }

    long RegCloseKey(HKEY key) override
    {
        Handle* h = Find(key);
        if (!h)
            return Fail(ERROR_INVALID_HANDLE, "");
        const long rc = h->write ? Save() : ERROR_SUCCESS;
        // The handle goes even when the save failed; dirty_ then stays set, and a later flush or
        // close of a writable key tries again.
        handles_.erase(key);
        return rc;
    }

    // Success does not clear this text and some failures leave it empty, so it is meaningful only
    // right after a failing call.
    std::string RegLastErrorText() override { return lastError_; }

    std::optional<RegProblem> RegLoadProblem() override
    {
        Load();
        return problem_;
    }

    std::string RegStoreFile() override { return places_.file; }

private:
    // Decided once in Open and fixed for the life of the handle. Run lives in the autostart
    // folder, CurrentVersion is a store key except for MediaPath, and File is an ordinary store
    // key.
    enum class Kind { File, Run, CurrentVersion };
    struct Handle {
        std::string path;
        bool write;
        Kind kind;
    };

    long Fail(long rc, const std::string& why)
    {
        lastError_ = why;
        return rc;
    }

    Handle* Find(HKEY key)
    {
        auto it = handles_.find(key);
        return it == handles_.end() ? nullptr : &it->second;
    }

    // "Vardolin" -> <autostart>/vardolin.desktop; "" for names no file can carry.
    std::string EntryFile(const std::string& name) const
    {
        if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..")
            return {};
        std::string lower;
        // Only ASCII letters are folded, so "Vardolin" and "VARDOLIN" share one file whatever the
        // locale.
        for (char c : name)
            lower += (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
        return places_.autostartDir + "/" + lower + ".desktop";
    }

    // Shared by opening and creating, which differ only in what happens when the key is absent.
    // result is assigned only on success.
    long Open(HKEY key, const std::string& subKey, std::uint32_t access, bool create, HKEY& result)
    {
        std::vector<std::string> parts;
        if (key == HKEY_LOCAL_MACHINE) {
            parts.emplace_back(kRoot);
        } else if (Handle* h = Find(key)) {
            parts = Components(h->path);
        } else {
            return Fail(ERROR_INVALID_HANDLE, "");
        }
        // Under a handle for HKEY_LOCAL_MACHINE\A, the sub key "\B" means HKEY_LOCAL_MACHINE\B,
        // while "B" means HKEY_LOCAL_MACHINE\A\B.
        if (!subKey.empty() && subKey[0] == '\\')
            parts.resize(1);  // from the root key
        for (auto& p : Components(subKey))
            parts.push_back(std::move(p));
        std::string path;
        for (const auto& p : parts)
            path += (path.empty() ? "" : "\\") + p;

        // An access bit outside KEY_READ makes the handle writable, and so does creating, whatever
        // access was asked for.
        const bool write = (access & ~KEY_READ) != 0 || create;
        Kind kind = Kind::File;
        if (regfile::SameName(path, kRunPath))
            kind = Kind::Run;
        else if (regfile::SameName(path, kCurrentVersionPath))
            kind = Kind::CurrentVersion;

        if (kind == Kind::Run) {
            if (!IsDir(places_.autostartDir)) {
                if (!create)
                    return Fail(ERROR_FILE_NOT_FOUND, "");
                if (!MakeDirs(places_.autostartDir))
                    return Fail(FromErrno(errno), Reason(places_.autostartDir, errno));
            }
        } else if (kind == Kind::File || write) {
            // CurrentVersion opened for reading does not come this way, which keeps MediaPath
            // reachable when the file cannot be loaded.
            if (Load() != ERROR_SUCCESS)
                return ERROR_BADDB;
            // The root and CurrentVersion are taken to exist, so only other keys are looked up. A
            // created key marks the store dirty even if no value is ever set in it.
            if (kind == Kind::File && !regfile::SameName(path, kRoot) && !store_.Exists(path)) {
                if (!create)
                    return Fail(ERROR_FILE_NOT_FOUND, "");
                store_.FindOrAdd(path);
                dirty_ = true;
            }
        }
        // Numbers count up from 0x1000 instead of being reused, so Find rejects a handle that was
        // closed.
        result = nextHandle_++;
        handles_[result] = Handle{path, write, kind};
        return ERROR_SUCCESS;
    }

    void RegReload() override
    {
        // Open handles or unsaved changes block the reload, since clearing the store would lose
        // those changes. Otherwise the next Load reads the file anew.
        if (!handles_.empty() || dirty_)
            return;
        loaded_ = false;
        store_.Clear();
        problem_.reset();
    }

    // Reads the file once. ERROR_BADDB (and problem_) when it exists but
    // cannot be read or does not parse.
    long Load()
    {
        if (!loaded_) {
            loaded_ = true;
            std::string text;
            if (auto failure = ReadRegularFile(places_.file, text)) {
                if (failure->error != ENOENT)
                    problem_ = RegProblem{places_.file, 0, RegFault::Unreadable, failure->reason};
            } else if (auto err = regfile::Parse(text, store_)) {
                problem_ = RegProblem{places_.file, err->line, err->fault, err->detail};
                store_.Clear();
            }
        }
        if (problem_) {
            // The fault itself is the caller's to word (RegLoadProblem).
            lastError_ = problem_->file + (problem_->line ? ":" + std::to_string(problem_->line) : "") +
                         (problem_->detail.empty() ? "" : ": " + problem_->detail);
            return ERROR_BADDB;
        }
        return ERROR_SUCCESS;
    }

    long Save()
    {
        // After a failed load the store is empty, and writing it would wipe a file that may only
        // need a small repair, so the save is refused.
        if (Load() != ERROR_SUCCESS)
            return ERROR_BADDB;
        if (!dirty_)
            return ERROR_SUCCESS;
        std::string why;
        const long rc = WriteFileAtomically(places_.file, regfile::Format(store_), why);
        if (rc != ERROR_SUCCESS)
            return Fail(rc, why);
        dirty_ = false;
        return ERROR_SUCCESS;
    }

    RegistryPlaces places_;
    regfile::Store store_;
    bool loaded_ = false;
    bool dirty_ = false;
    std::optional<RegProblem> problem_;
    std::map<HKEY, Handle> handles_;
    HKEY nextHandle_ = 0x1000;
    std::string lastError_;
};

}  // namespace

long WriteFileAtomically(const std::string& path, const std::string& data, std::string& why)
{
    // The settings and the autostart entry are read by every user's window.
    const int e = ReplaceRegularFile(path, data, 0644, why);
    return e == 0 ? ERROR_SUCCESS : FromErrno(e);
}

RegistryPlaces DefaultRegistryPlaces()
{
    RegistryPlaces p;
    const char* file = std::getenv("VARDOLIN_REGISTRY");
    p.file = file && *file ? file : "/etc/vardolin/registry.reg";
    const char* autostartDir = std::getenv("VARDOLIN_AUTOSTART_DIR");
    p.autostartDir = autostartDir && *autostartDir ? autostartDir : "/etc/xdg/autostart";
    p.soundDir = "/usr/share/sounds";
    return p;
}

std::unique_ptr<Registry> MakeFileRegistry(RegistryPlaces places)
{
    return std::make_unique<FileRegistry>(std::move(places));
}

template <>
Registry& SystemInstance<Registry>()
{
    // Built at the first call, which is also when the environment is read; later changes to the
    // variables have no effect.
    static std::unique_ptr<Registry> registry = MakeFileRegistry(DefaultRegistryPlaces());
    return *registry;
}

}  // namespace vardolin::platform
