#pragma once
// Appending one line to a log file, whole or not at all. The file is opened
// relative to a descriptor of its folder, neither of them through a
// symbolic link at its own name, so that a link planted where the next log
// file will be named is never followed; the service, running as root, also
// refuses a folder that someone other than root could put such a link in.
#include <optional>
#include <string>

namespace vardolin::log {

struct AppendFailure {
    // What the failure is about: the folder when it is refused for its
    // owner or mode, else the file.
    std::string where;
    int error = 0;       // errno, EPERM for a folder refused for its owner or mode
    std::string reason;  // the system's words, or why the folder is refused
    // True when the file is not there and could not be made; false when it
    // is there (or was made) and did not take the line.
    bool notMade = false;
};

// The folder opened for work inside it, not through a link at its own name
// and, with rootChecks, only when no one but root can write in it: a
// descriptor for the caller to close, or -1 with the failure (naming the
// file name, or the folder when it is refused for its owner or mode).
int OpenLogFolder(const std::string& folder, const std::string& name, bool rootChecks, AppendFailure& failure);

// Root's log files go only where no one else can plant a link or a file of
// their own beside them: true while running as root.
bool RootChecks();

// Appends line to folder/name, creating the file with mode 0640 when it is
// missing. A line the file takes only in part (a full disk) is cut off
// again, so that the file only ever holds whole lines; when even that
// fails, the part is ended with a line break so that the next line does
// not run into it. folder may be empty (the current folder) and may end in
// '/'. The folder's owner and mode are checked when rootChecks is set.
std::optional<AppendFailure> AppendWholeLine(const std::string& folder, const std::string& name,
                                             const std::string& line, bool rootChecks);

// Why a folder may not hold root's log files ("" when it may): it must
// belong to root and be writable by no one else, unless its sticky bit
// keeps others from replacing root's files in it.
std::string InsecureFolderReason(unsigned ownerUid, unsigned mode);

}  // namespace vardolin::log
