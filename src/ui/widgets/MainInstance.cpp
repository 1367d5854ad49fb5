#include "ui/widgets/MainInstance.h"

#include <QDataStream>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocalSocket>
#include <QLockFile>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "ui/CommandLine.h"

namespace vardolin::ui {
namespace {
constexpr int kConnectMs = 2000;
// The running copy answers once it has handled the message; a copy that is
// stuck does not keep the new start waiting for ever.
constexpr int kReplyMs = 10000;
constexpr int kLockMs = 20000;

// A folder that only uid may enter, list or change: no link (a link is
// anyone's to plant), owned by uid, mode 0700.
bool IsPrivateFolder(const QString& path, uid_t uid)
{
    struct stat st {};
    return lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == uid &&
           (st.st_mode & 0777) == 0700;
}

// Whether a folder's entries stay as their owners made them: it is ours or
// root's, and others may not write in it or its sticky bit keeps them from
// renaming or removing what is not theirs (as in /tmp).
bool EntriesAreKept(const QString& path, uid_t uid)
{
    struct stat st {};
    if (stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    if (st.st_uid != uid && st.st_uid != 0)
        return false;
    return (st.st_mode & (S_IWGRP | S_IWOTH)) == 0 || (st.st_mode & S_ISVTX) != 0;
}

// The user id of the process at the other end of a connected local socket.
bool PeerIsUs(const QLocalSocket& s)
{
    ucred cred{};
    socklen_t len = sizeof cred;
    return getsockopt(int(s.socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == geteuid();
}
}  // namespace

SingleInstance::SingleInstance(QString name, QObject* parent) : QObject(parent), name_(std::move(name))
{
    connect(&server_, &QLocalServer::newConnection, this, &SingleInstance::Serve);
}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::PrivateFolder(const QString& runtimeDir, const QString& tempDir, uid_t uid)
{
    if (!runtimeDir.isEmpty() && IsPrivateFolder(runtimeDir, uid))
        return runtimeDir;
    // In a shared folder the name may already be taken by another user, or
    // be a link to somewhere else: then there is no place that is surely
    // ours, and the caller runs unguarded rather than trust it.
    if (tempDir.isEmpty() || !EntriesAreKept(tempDir, uid))
        return {};
    const QString own = tempDir + QStringLiteral("/vardolin-") + QString::number(uid);
    if (mkdir(QFile::encodeName(own).constData(), 0700) != 0 && errno != EEXIST)
        return {};
    return IsPrivateFolder(own, uid) ? own : QString();
}

QString SingleInstance::ServerName()
{
    const uid_t uid = geteuid();
    const QString folder = PrivateFolder(qEnvironmentVariable("XDG_RUNTIME_DIR"), QDir::tempPath(), uid);
    if (folder.isEmpty())
        return {};
    return folder + QStringLiteral("/vardolin-") + QString::number(uid);
}

bool SingleInstance::Claim(const std::vector<std::string>& args)
{
    if (name_.isEmpty()) {
        std::fprintf(stderr,
                     "vardolin: %s/vardolin-%u is not a private folder of this user's; running without the "
                     "single-copy guard\n",
                     qPrintable(QDir::tempPath()), unsigned(geteuid()));
        return true;
    }
    QLockFile lock(name_ + QStringLiteral(".lock"));
    // A lock whose holder has died is taken over; a live holder is waited for.
    const bool locked = lock.tryLock(kLockMs);

    // Whatever sits at our name must be a socket of ours: a link or another
    // user's file is never followed or talked to, and the start runs
    // without the guard.
    struct stat st {};
    if (lstat(QFile::encodeName(name_).constData(), &st) == 0 && (S_ISLNK(st.st_mode) || st.st_uid != geteuid())) {
        std::fprintf(stderr, "vardolin: %s is a link or another user's; running without the single-copy guard\n",
                     qPrintable(name_));
        return true;
    }

    QLocalSocket other;
    other.connectToServer(name_);
    if (other.waitForConnected(kConnectMs) && !PeerIsUs(other)) {
        // A server of another user's (or of some service) answers at our
        // name: it gets nothing from us, and its name stays taken.
        other.abort();
        std::fprintf(stderr, "vardolin: %s is served by another user; running without the single-copy guard\n",
                     qPrintable(name_));
        return true;
    }
    if (other.state() == QLocalSocket::ConnectedState) {
        const std::string text = ParameterText(args);
        std::uint32_t message = 0, atom = 0;
        QByteArray payload;
        if (!text.empty()) {
            message = kMessagePassCommandLine;
            if (QString::fromStdString(text).size() <= kMaxAtomLength) {
                atom = 1;
                payload = QByteArray::fromStdString(text);
            }
        }
        QByteArray frame;
        QDataStream out(&frame, QIODevice::WriteOnly);
        out << quint32(message) << quint32(atom) << payload;
        other.write(frame);
        other.flush();
        // Wait for the answer (or the other side closing), as a sent message
        // waits until it has been handled.
        QElapsedTimer waited;
        waited.start();
        while (other.bytesAvailable() < 4 && other.state() == QLocalSocket::ConnectedState &&
               waited.elapsed() < kReplyMs)
            other.waitForReadyRead(int(kReplyMs - waited.elapsed()));
        other.disconnectFromServer();
        return false;
    }
    // A socket file left by a copy that crashed refuses the connection; only
    // then is it safe to take its place.
    if (other.error() == QLocalSocket::ConnectionRefusedError)
        QLocalServer::removeServer(name_);
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_.listen(name_))
        std::fprintf(stderr, "vardolin: cannot guard against a second copy (%s): %s\n", qPrintable(name_),
                     qPrintable(server_.errorString()));
    if (locked)
        lock.unlock();
    return true;
}

void SingleInstance::Serve()
{
    while (QLocalSocket* s = server_.nextPendingConnection()) {
        connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
        // Only a start of our own user may hand us parameters or bring us
        // forward.
        if (!PeerIsUs(*s)) {
            s->abort();
            s->deleteLater();
            continue;
        }
        connect(s, &QLocalSocket::readyRead, this, [this, s] {
            // A frame is a few hundred bytes; anything much larger is not one.
            if (s->bytesAvailable() > 64 * 1024) {
                s->abort();
                return;
            }
            QDataStream in(s);
            in.startTransaction();
            quint32 message = 0, atom = 0;
            QByteArray payload;
            in >> message >> atom >> payload;
            if (!in.commitTransaction())
                return;  // the rest is still on its way
            if (message == kMessagePassCommandLine && onMessage)
                onMessage(message, atom, QString::fromUtf8(payload));
            if (onBringForward)
                onBringForward();
            QDataStream out(s);
            out << quint32(0);
            s->flush();
            s->disconnectFromServer();
        });
    }
}

}  // namespace vardolin::ui
