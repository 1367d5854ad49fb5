#pragma once
// SingleInstance: one running copy per user. The first start listens on a
// local socket named with the user id, in a folder only that user may enter;
// a later start connects, hands over its parameter text as message 1125, has
// the running copy brought forward and ends with 0 before it logs or
// registers anything. Either side talks only to a peer of its own user id,
// and a start that cannot be sure that its own copy runs, runs.
#include <QLocalServer>
#include <QObject>
#include <QString>
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vardolin::ui {

// The message a second start sends, with its parameter text.
inline constexpr std::uint32_t kMessagePassCommandLine = 1125;
// The longest parameter text that travels (a global atom name); a longer one
// arrives as atom 0, without its text.
inline constexpr int kMaxAtomLength = 255;

class SingleInstance : public QObject {
    Q_OBJECT
public:
    // name: the socket's name; ServerName() for the program. An empty name
    // runs without the guard.
    explicit SingleInstance(QString name = ServerName(), QObject* parent = nullptr);
    ~SingleInstance() override;

    // The folder for the socket of user uid: runtimeDir (XDG_RUNTIME_DIR)
    // when it is a folder of that user's, not a link, with mode 0700.
    // Otherwise "<tempDir>/vardolin-<uid>", made with mode 0700 when absent
    // and taken only when it then is such a folder, in a temporary folder
    // others may not write or whose sticky bit keeps them from replacing it.
    // Empty when neither will do: another user took the name first.
    static QString PrivateFolder(const QString& runtimeDir, const QString& tempDir, uid_t uid);

    // "vardolin-<uid>" in PrivateFolder() of this process's user; empty when
    // there is none.
    static QString ServerName();

    // True when this start is the one that runs. False when another copy runs
    // and has been told: the caller ends with exit code 0. Starts made at the
    // same moment take turns through a lock file, so exactly one runs.
    bool Claim(const std::vector<std::string>& args);

    // What the running copy does with a message (message, atom, text): by
    // default nothing, as the default window handling does. Then it is
    // brought forward.
    std::function<void(std::uint32_t message, std::uint32_t atom, const QString& text)> onMessage;
    std::function<void()> onBringForward;

    bool Listening() const { return server_.isListening(); }

private:
    void Serve();

    QString name_;
    QLocalServer server_;
};

}  // namespace vardolin::ui
