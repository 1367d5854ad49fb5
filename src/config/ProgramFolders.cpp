/*
 * Decides from the executable's path whether this is an installed copy, and derives the data
 * folder, the port table files and the log folder from that. The deciding functions take their
 * file system test as a parameter, while the Own functions pass in the real path and real tests.
 */
#include "config/ProgramFolders.h"

#include <sys/stat.h>

#include "platform/Os.h"

// GNUInstallDirs' folders, relative to the prefix (the build passes them);
// an absolute one cannot be found back from the executable's path.
#ifndef VARDOLIN_BINDIR
#define VARDOLIN_BINDIR "bin"
#endif
#ifndef VARDOLIN_DATADIR
#define VARDOLIN_DATADIR "share"
#endif

namespace vardolin::config {

namespace {
std::string Relative(const char* folder, const char* fallback)
{
    const std::string f(folder);
    return f.empty() || f.front() == '/' ? std::string(fallback) : f;
}

bool Exists(const std::string& path, bool folder)
{
    struct stat st {};
    // stat follows links, so a link to a folder counts as a folder.
    return ::stat(path.c_str(), &st) == 0 && (!folder || S_ISDIR(st.st_mode));
}

std::string FolderOf(const std::string& file)
{
    // "/opt/x/prog" gives "/opt/x/", and a bare file name gives the current folder.
    const auto slash = file.rfind('/');
    return slash == std::string::npos ? std::string("./") : file.substr(0, slash + 1);
}
}  // namespace

ProgramFolders FindProgramFolders(const std::string& exePath, const std::function<bool(const std::string&)>& isFolder)
{
    ProgramFolders f;
    f.exeFolder = FolderOf(exePath);
    f.dataFolder = f.exeFolder;
    // The slashes on both sides make it match whole folder names: "/usr/sbin/" does not end in
    // "/bin/". The length is compared first because the unsigned subtraction would wrap for a
    // shorter path.
    const std::string bin = "/" + Relative(VARDOLIN_BINDIR, "bin") + "/";
    if (f.exeFolder.size() < bin.size() || f.exeFolder.compare(f.exeFolder.size() - bin.size(), bin.size(), bin) != 0)
        return f;
    // With the default folders, "/usr/bin/" leaves the prefix "/usr" and the data folder
    // "/usr/share/vardolin".
    const std::string prefix = f.exeFolder.substr(0, f.exeFolder.size() - bin.size());
    const std::string data = prefix + "/" + Relative(VARDOLIN_DATADIR, "share") + "/vardolin";
    if (!isFolder(data))
        return f;
    f.installed = true;
    f.dataFolder = data + "/";
    return f;
}

ProgramFolders OwnProgramFolders()
{
    return FindProgramFolders(platform::Use<platform::Os>().ExecutablePath(),
                              [](const std::string& p) { return Exists(p, true); });
}

PortsFiles ChoosePortsFiles(const ProgramFolders& folders, const std::string& settingsFile,
                            const std::function<bool(const std::string&)>& exists)
{
    const std::string beside = folders.exeFolder + "Ports.dat";
    if (!folders.installed)
        return {beside, beside};
    const std::string own = FolderOf(settingsFile) + "Ports.dat";
    // The settings folder comes first, so once a save has written there, that table is read from
    // then on.
    for (const std::string& candidate : {own, beside})
        if (exists(candidate))
            return {candidate, own};
    // This last choice is not tested, so the file to read may be missing.
    return {folders.dataFolder + "Ports.dat", own};
}

PortsFiles OwnPortsFiles(const std::string& settingsFile)
{
    // A dangling link or a FIFO there is the user's too: the load then says
    // why it cannot read it instead of quietly taking another table.
    return ChoosePortsFiles(OwnProgramFolders(), settingsFile, [](const std::string& p) {
        struct stat st {};
        return ::lstat(p.c_str(), &st) == 0;
    });
}

std::string DefaultLogFolder(const ProgramFolders& folders)
{
    return folders.installed ? std::string("/var/log/vardolin/") : folders.exeFolder;
}

}  // namespace vardolin::config
