#pragma once
#include <functional>
#include <string>

namespace vardolin::config {

// Where the program's own files are, decided from the real path of its
// executable. An installed copy lives in <prefix>/bin beside a
// <prefix>/share/vardolin holding its read-only data (language modules, the
// default port names); anything else (a build tree, a copied folder) keeps
// every file beside the executable, as it always did.
struct ProgramFolders {
    bool installed = false;
    std::string exeFolder;   // with its trailing '/'
    std::string dataFolder;  // with its trailing '/'; the exeFolder unless installed
};

// isFolder tells whether a path names an existing folder.
ProgramFolders FindProgramFolders(const std::string& exePath, const std::function<bool(const std::string&)>& isFolder);
// The running program's folders.
ProgramFolders OwnProgramFolders();

// Which "Ports.dat" a load reads and where a save writes it. An installed
// copy keeps the user's table in the settings folder (/etc/vardolin/ unless
// VARDOLIN_REGISTRY moves the settings); until there is one there, a table
// left beside the executable by an older setup is read, then the packaged
// default. A save always goes to the settings folder.
struct PortsFiles {
    std::string read;
    std::string save;
};
PortsFiles ChoosePortsFiles(const ProgramFolders& folders, const std::string& settingsFile,
                            const std::function<bool(const std::string&)>& exists);

// The running program's choice, for the settings file it uses.
PortsFiles OwnPortsFiles(const std::string& settingsFile);

// The log folder when the settings name none, with its trailing '/'.
std::string DefaultLogFolder(const ProgramFolders& folders);

}  // namespace vardolin::config
