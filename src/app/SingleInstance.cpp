#include "app/SingleInstance.h"

#include "base/SystemLog.h"

#include <QDataStream>
#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QScopeGuard>
#include <QtEndian>

#include <optional>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/file.h>
#include <unistd.h>

namespace tolvane {

namespace {

constexpr char kAcknowledgement = '!';

// A request travels as one length-prefixed frame holding its kind and paths.
QByteArray encode(const SingleInstance::Request& request)
{
    QByteArray frame;
    QDataStream stream(&frame, QIODevice::WriteOnly);
    stream << static_cast<qint32>(request.kind) << request.paths;
    return frame;
}

std::optional<SingleInstance::Request> decode(const QByteArray& frame)
{
    using Kind = SingleInstance::Request::Kind;
    QDataStream stream(frame);
    qint32 kind = -1;
    SingleInstance::Request request;
    stream >> kind >> request.paths;
    if (stream.status() != QDataStream::Ok || kind < qint32(Kind::Start) || kind > qint32(Kind::Open))
        return std::nullopt;
    request.kind = static_cast<Kind>(kind);
    return request;
}

// Serialises the check for a running application and the start of listening
// between processes; released by the kernel if the holder dies.
class StartLock {
public:
    explicit StartLock(const QString& path)
        : fd_(::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600))
    {
        if (fd_ >= 0) {
            while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
            }
        }
    }
    ~StartLock()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    StartLock(const StartLock&) = delete;
    StartLock& operator=(const StartLock&) = delete;

private:
    int fd_;
};

} // namespace

QString SingleInstance::defaultSocketPath()
{
    // Qt checks that the folder belongs to the user and that nobody else can enter it.
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (runtime.isEmpty())
        return {};
    return QDir(runtime).filePath(QStringLiteral("io.tolvane.Tolvane.socket"));
}

SingleInstance::SingleInstance(QString socketPath) : socketPath_(std::move(socketPath))
{
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    QObject::connect(&server_, &QLocalServer::newConnection, &server_, [this] { acceptConnections(); });
}

SingleInstance::~SingleInstance() = default;

SingleInstance::Outcome SingleInstance::claim(const Request& request)
{
    if (socketPath_.isEmpty())
        return Outcome::Alone;
    if (forward(request))
        return Outcome::Forwarded;
    StartLock lock(socketPath_ + QStringLiteral(".lock"));
    // Whoever held the lock before us is listening by now.
    if (forward(request))
        return Outcome::Forwarded;
    // Nobody answers: a socket left here is a crashed instance's.
    QLocalServer::removeServer(socketPath_);
    if (!server_.listen(socketPath_)) {
        systemLog("Unable to listen on " + socketPath_.toStdString() + ": "
                       + server_.errorString().toStdString());
        return Outcome::Alone;
    }
    return Outcome::Listening;
}

bool SingleInstance::forward(const Request& request) const
{
    // Plain socket calls: a later start needs neither an event loop nor a display.
    const QByteArray path = QFile::encodeName(socketPath_);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.isEmpty() || static_cast<std::size_t>(path.size()) >= sizeof(address.sun_path))
        return false;
    std::memcpy(address.sun_path, path.constData(), static_cast<std::size_t>(path.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    auto closeSocket = qScopeGuard([fd] { ::close(fd); });
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0)
        return false;
    // The frame as QDataStream writes a byte array: its length, big-endian, then the bytes.
    const QByteArray frame = encode(request);
    QByteArray message(4, 0);
    qToBigEndian(static_cast<quint32>(frame.size()), message.data());
    message += frame;
    for (qsizetype sent = 0; sent < message.size();) {
        const ssize_t n = ::send(fd, message.constData() + sent, static_cast<std::size_t>(message.size() - sent),
                                 MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        sent += n;
    }
    // Taken only once the running application has read the whole request.
    pollfd readable{fd, POLLIN, 0};
    int ready;
    while ((ready = ::poll(&readable, 1, kForwardTimeoutMilliseconds)) < 0 && errno == EINTR) {
    }
    char answer = 0;
    return ready == 1 && ::read(fd, &answer, 1) == 1 && answer == kAcknowledgement;
}

void SingleInstance::acceptConnections()
{
    while (QLocalSocket* socket = server_.nextPendingConnection()) {
        QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        QObject::connect(socket, &QLocalSocket::readyRead, socket, [this, socket] { readRequest(socket); });
        readRequest(socket);
    }
}

void SingleInstance::readRequest(QLocalSocket* socket)
{
    QDataStream stream(socket);
    stream.startTransaction();
    QByteArray frame;
    stream >> frame;
    if (!stream.commitTransaction())
        return;  // the rest has not arrived yet
    const auto request = decode(frame);
    if (!request) {
        socket->abort();
        return;
    }
    socket->putChar(kAcknowledgement);
    socket->flush();
    if (onRequest)
        onRequest(*request);
}

} // namespace tolvane
