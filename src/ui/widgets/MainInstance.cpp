#include "ui/widgets/MainInstance.h"

#include <QDataStream>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocalSocket>
#include <QLockFile>
#include <QTemporaryFile>
#include <cstdio>

#include "ui/CommandLine.h"

namespace vardolin::ui {
namespace {
constexpr int kConnectMs = 2000;
// The running copy answers once it has handled the message; a copy that is
// stuck does not keep the new start waiting for ever.
constexpr int kReplyMs = 10000;
constexpr int kLockMs = 20000;

QString RuntimeFolder()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QFileInfo(runtime).isDir())
        return runtime;
    return QDir::tempPath();
}

// The effective user id without system headers: the owner of a file this
// process has just made.
QString UserId()
{
    QTemporaryFile probe(QDir::tempPath() + QStringLiteral("/vardolin-uid-XXXXXX"));
    if (probe.open())
        return QString::number(QFileInfo(probe.fileName()).ownerId());
    return qEnvironmentVariable("USER", QStringLiteral("user"));
}
}  // namespace

TMainInstance::TMainInstance(QString name, QObject* parent) : QObject(parent), name_(std::move(name))
{
    connect(&server_, &QLocalServer::newConnection, this, &TMainInstance::Serve);
}

TMainInstance::~TMainInstance() = default;

QString TMainInstance::ServerName() { return RuntimeFolder() + QStringLiteral("/vardolin-") + UserId(); }

bool TMainInstance::Claim(const std::vector<std::string>& args)
{
    QLockFile lock(name_ + QStringLiteral(".lock"));
    // A lock whose holder has died is taken over; a live holder is waited for.
    const bool locked = lock.tryLock(kLockMs);

    // In a shared folder (/tmp) another user could have put a socket of
    // theirs at our name: never talk to it, and run without the guard.
    const QFileInfo existing(name_);
    if (existing.exists() && QString::number(existing.ownerId()) != UserId()) {
        std::fprintf(stderr, "vardolin: %s belongs to another user; running without the single-copy guard\n",
                     qPrintable(name_));
        return true;
    }

    QLocalSocket other;
    other.connectToServer(name_);
    if (other.waitForConnected(kConnectMs)) {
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

void TMainInstance::Serve()
{
    while (QLocalSocket* s = server_.nextPendingConnection()) {
        connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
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
