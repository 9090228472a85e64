#include "app/SingleInstance.h"

#include "app/RequestFrame.h"
#include "base/SystemLog.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTimer>

#include <algorithm>
#include <optional>

#include <cerrno>
#include <cstddef>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace tolvane {

namespace {

constexpr char kAcknowledgement = '!';
// After accept() failed for want of descriptors or memory, listening goes on
// after this pause rather than spinning on the pending connection.
constexpr int kAcceptRetryMilliseconds = 100;
constexpr std::size_t kReadChunkBytes = 64 * 1024;

struct Address {
    sockaddr_un socket{};
    socklen_t length = 0;
};

std::optional<Address> fileAddress(const QByteArray& path)
{
    Address address;
    address.socket.sun_family = AF_UNIX;
    if (path.isEmpty() || static_cast<std::size_t>(path.size()) >= sizeof(address.socket.sun_path))
        return std::nullopt;
    std::memcpy(address.socket.sun_path, path.constData(), static_cast<std::size_t>(path.size()));
    address.length = sizeof(address.socket);
    return address;
}

Address abstractAddress(const std::string& name)
{
    Address address;
    address.socket.sun_family = AF_UNIX;
    // A leading zero byte puts the name outside the file system.
    std::memcpy(address.socket.sun_path + 1, name.data(), name.size());
    address.length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    return address;
}

bool peerIsThisUser(int fd)
{
    ucred credentials{};
    socklen_t length = sizeof(credentials);
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0 && credentials.uid == ::geteuid();
}

int connectTo(const Address& address)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    int result;
    while ((result = ::connect(fd, reinterpret_cast<const sockaddr*>(&address.socket), address.length)) != 0
           && errno == EINTR) {
    }
    // An abstract name can be taken by anyone: a request goes to this user's application only.
    if (result != 0 || !peerIsThisUser(fd)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool sendAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

std::string errorText(int error)
{
    return std::strerror(error);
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

// One accepted connection while its request arrives.
struct SingleInstance::Connection {
    int fd = -1;
    unsigned long long serial = 0;
    RequestFrame frame;
    QSocketNotifier* readable = nullptr;
    QTimer* deadline = nullptr;

    // Deleted later when called from their own signals.
    void release(bool later)
    {
        readable->setEnabled(false);
        for (QObject* object : {static_cast<QObject*>(readable), static_cast<QObject*>(deadline)}) {
            object->disconnect();
            if (later)
                object->deleteLater();
            else
                delete object;
        }
        readable = nullptr;
        deadline = nullptr;
        ::close(fd);
    }
};

QString SingleInstance::defaultSocketPath()
{
    // Qt checks that the folder belongs to the user and that nobody else can enter it.
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (runtime.isEmpty())
        return {};
    return QDir(runtime).filePath(QStringLiteral("io.tolvane.Tolvane.socket"));
}

SingleInstance::SingleInstance(QString socketPath) : socketPath_(std::move(socketPath)) {}

SingleInstance::~SingleInstance()
{
    for (auto& [fd, connection] : connections_)
        connection->release(false);
    connections_.clear();
    acceptNotifier_.reset();
    acceptRetry_.reset();
    if (listener_ < 0)
        return;
    ::close(listener_);
    // Only our own socket: a later instance may have replaced it since.
    struct stat status {};
    const QByteArray path = QFile::encodeName(socketPath_);
    if (!abstract_ && ::lstat(path.constData(), &status) == 0 && S_ISSOCK(status.st_mode)
        && status.st_ino == boundInode_)
        ::unlink(path.constData());
}

std::string SingleInstance::abstractName() const
{
    // Per user, and per place, so that sessions with runtime folders of their own stay apart.
    const QByteArray place = QCryptographicHash::hash(QFile::encodeName(socketPath_), QCryptographicHash::Sha256);
    return "io.tolvane.Tolvane." + std::to_string(::geteuid()) + "." + place.toHex().left(32).toStdString();
}

SingleInstance::Outcome SingleInstance::claim(const Request& request)
{
    if (socketPath_.isEmpty())
        return Outcome::Alone;
    const auto outcome = [](Delivery delivery) -> std::optional<Outcome> {
        switch (delivery) {
        case Delivery::Taken: return Outcome::Forwarded;
        case Delivery::NotTaken: return Outcome::Refused;
        case Delivery::NoListener: break;
        }
        return std::nullopt;
    };
    if (auto done = outcome(deliver(request)))
        return *done;
    StartLock lock(socketPath_ + QStringLiteral(".lock"));
    // Whoever held the lock before us is listening by now.
    if (auto done = outcome(deliver(request)))
        return *done;
    return listen() ? Outcome::Listening : Outcome::Alone;
}

bool SingleInstance::forward(const Request& request) const
{
    return deliver(request) == Delivery::Taken;
}

SingleInstance::Delivery SingleInstance::deliver(const Request& request) const
{
    // Plain socket calls: a later start needs neither an event loop nor a display.
    RequestFrame::Contents contents{static_cast<std::uint8_t>(request.kind), request.paths};
    const std::string frame = RequestFrame::encode(contents);
    std::vector<Address> addresses;
    if (auto file = fileAddress(QFile::encodeName(socketPath_)))
        addresses.push_back(*file);
    if (!socketPath_.isEmpty())
        addresses.push_back(abstractAddress(abstractName()));
    for (const Address& address : addresses) {
        const int fd = connectTo(address);
        if (fd < 0)
            continue;
        if (frame.empty()) {
            ::close(fd);
            systemLog("The request is too long to hand to the running application");
            return Delivery::NotTaken;
        }
        bool taken = false;
        if (sendAll(fd, frame)) {
            // Taken only once the running application has read the whole request.
            pollfd readable{fd, POLLIN, 0};
            int ready;
            while ((ready = ::poll(&readable, 1, kForwardTimeoutMilliseconds)) < 0 && errno == EINTR) {
            }
            char answer = 0;
            taken = ready == 1 && ::read(fd, &answer, 1) == 1 && answer == kAcknowledgement;
        }
        ::close(fd);
        return taken ? Delivery::Taken : Delivery::NotTaken;
    }
    return Delivery::NoListener;
}

bool SingleInstance::listen()
{
    const auto bindAndListen = [this](const Address& address) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0)
            return false;
        if (::bind(fd, reinterpret_cast<const sockaddr*>(&address.socket), address.length) != 0
            || ::listen(fd, SOMAXCONN) != 0) {
            const int error = errno;
            ::close(fd);
            errno = error;
            return false;
        }
        listener_ = fd;
        return true;
    };

    const QByteArray path = QFile::encodeName(socketPath_);
    std::string whyNotHere = "its path is too long for a socket";
    if (auto file = fileAddress(path)) {
        // Nobody answered while we hold the start lock: a socket left here is a crashed instance's.
        struct stat status {};
        if (::lstat(path.constData(), &status) == 0 && S_ISSOCK(status.st_mode))
            ::unlink(path.constData());
        if (bindAndListen(*file)) {
            ::chmod(path.constData(), 0600);
            if (::lstat(path.constData(), &status) == 0)
                boundInode_ = status.st_ino;
        } else {
            whyNotHere = errorText(errno);
        }
    }
    if (listener_ < 0) {
        systemLog("Unable to listen on " + path.toStdString() + " (" + whyNotHere
                  + "); listening on an abstract socket instead");
        if (!bindAndListen(abstractAddress(abstractName()))) {
            systemLog("Unable to listen on an abstract socket either: " + errorText(errno));
            return false;
        }
        abstract_ = true;
    }
    acceptNotifier_ = std::make_unique<QSocketNotifier>(listener_, QSocketNotifier::Read);
    QObject::connect(acceptNotifier_.get(), &QSocketNotifier::activated, acceptNotifier_.get(),
                     [this] { acceptConnections(); });
    acceptRetry_ = std::make_unique<QTimer>();
    acceptRetry_->setSingleShot(true);
    acceptRetry_->setInterval(kAcceptRetryMilliseconds);
    QObject::connect(acceptRetry_.get(), &QTimer::timeout, acceptRetry_.get(), [this] {
        acceptNotifier_->setEnabled(true);
        acceptConnections();
    });
    return true;
}

// This runs when the process may have no descriptor left, and the undefined-behaviour
// checker's type check needs one of its own (it reads the object's type through a pipe), so it
// would call every object here invalid. The check stays on everywhere else.
__attribute__((no_sanitize("vptr"))) void SingleInstance::acceptConnections()
{
    for (;;) {
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            const int error = errno;
            if (error == EINTR || error == ECONNABORTED)
                continue;
            if (error == EAGAIN || error == EWOULDBLOCK)
                return;
            // Out of descriptors or memory: never give up the socket, try again shortly.
            if (!acceptRetry_->isActive())
                systemLog("Unable to accept a connection from a later start: " + errorText(error));
            acceptNotifier_->setEnabled(false);
            acceptRetry_->start();
            return;
        }
        if (!peerIsThisUser(fd)) {
            ::close(fd);
            continue;
        }
        if (connections_.size() >= kMaxConnections) {
            const auto oldest = std::min_element(connections_.begin(), connections_.end(), [](const auto& a, const auto& b) {
                return a.second->serial < b.second->serial;
            });
            drop(oldest->first);
        }
        auto connection = std::make_unique<Connection>();
        connection->fd = fd;
        connection->serial = nextSerial_++;
        connection->readable = new QSocketNotifier(fd, QSocketNotifier::Read);
        QObject::connect(connection->readable, &QSocketNotifier::activated, connection->readable,
                         [this, fd] { readFrom(fd); });
        connection->deadline = new QTimer;
        connection->deadline->setSingleShot(true);
        QObject::connect(connection->deadline, &QTimer::timeout, connection->deadline, [this, fd] {
            systemLog("A later start took too long to hand over its request");
            drop(fd);
        });
        connection->deadline->start(requestTimeLimit_);
        connections_[fd] = std::move(connection);
        readFrom(fd);
    }
}

void SingleInstance::readFrom(int fd)
{
    const auto found = connections_.find(fd);
    if (found == connections_.end())
        return;
    Connection& connection = *found->second;
    std::string chunk(kReadChunkBytes, '\0');
    for (;;) {
        const ssize_t n = ::recv(fd, chunk.data(), chunk.size(), MSG_DONTWAIT);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        if (n <= 0) {
            drop(fd);  // ended before its request was whole
            return;
        }
        const auto state = connection.frame.feed(std::string_view(chunk.data(), static_cast<std::size_t>(n)));
        if (state == RequestFrame::State::Incomplete)
            continue;
        const RequestFrame::Contents contents = connection.frame.contents();
        if (state == RequestFrame::State::Refused || contents.kind > static_cast<std::uint8_t>(Request::Kind::Open)) {
            systemLog("A request from a later start was refused: too long or malformed");
            drop(fd);
            return;
        }
        ::send(fd, &kAcknowledgement, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
        drop(fd);
        if (onRequest)
            onRequest({static_cast<Request::Kind>(contents.kind), contents.strings});
        return;
    }
}

void SingleInstance::drop(int fd)
{
    const auto found = connections_.find(fd);
    if (found == connections_.end())
        return;
    found->second->release(true);
    connections_.erase(found);
}

} // namespace tolvane
