#pragma once

#include <QString>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class QSocketNotifier;
class QTimer;

namespace tolvane {

// One running application per user. The first process listens on a local
// socket in the user's runtime folder; a later one hands it its request
// (libraries to open, or "show the popover") and ends.
//
// A request travels as one RequestFrame, then the running application
// answers one acknowledgement byte once it has taken it. Only peers of the
// same user are served, on both sides. Where no socket can be made at its
// place (a folder there, or a path too long for a socket address), both
// sides use an abstract socket named after the user and that place instead.
class SingleInstance {
public:
    // What a later start asks of the running application.
    struct Request {
        enum class Kind {
            Start,  // a start in the background: nothing to do
            Show,   // show the popover
            Open,   // open `paths`, absolute
        };
        Kind kind = Kind::Start;
        std::vector<std::string> paths;  // bytes, as the file system names them
        bool operator==(const Request&) const = default;
    };

    enum class Outcome {
        Forwarded,  // another process took the request: end this one
        Listening,  // this process is the one; requests reach `onRequest`
        Alone,      // no socket could be made: run without the guarantee
        Refused,    // a running application did not take the request: end this one
    };

    // The socket in $XDG_RUNTIME_DIR (or Qt's private runtime folder when
    // that is unset or open to others); empty when there is none.
    static QString defaultSocketPath();

    explicit SingleInstance(QString socketPath = defaultSocketPath());
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // Hands `request` to the running application if there is one, else
    // becomes it (requests then reach `onRequest`). Processes that start
    // together agree on exactly one.
    Outcome claim(const Request& request);

    // Hands `request` to the running application; answers whether one took it.
    bool forward(const Request& request) const;

    const QString& socketPath() const { return socketPath_; }
    // The abstract socket's name (without its leading zero byte) used when
    // none can be made at socketPath().
    std::string abstractName() const;
    // Whether this process listens on the abstract socket.
    bool listensOnAbstractSocket() const { return abstract_; }

    // How long a later start waits for the running one to take its request.
    static constexpr int kForwardTimeoutMilliseconds = 10000;
    // How long a connection may take to deliver its whole request.
    static constexpr std::chrono::milliseconds kRequestTimeLimit{5000};
    // Connections served at once; a newer one pushes out the oldest, so that
    // idle ones never keep a real request out.
    static constexpr std::size_t kMaxConnections = 16;

    void setRequestTimeLimit(std::chrono::milliseconds limit) { requestTimeLimit_ = limit; }

    // Called on the main thread for each request of a later start, once
    // the event loop runs.
    std::function<void(const Request&)> onRequest;

private:
    enum class Delivery { Taken, NoListener, NotTaken };
    struct Connection;

    Delivery deliver(const Request& request) const;
    bool listen();
    void acceptConnections();
    void readFrom(int fd);
    void drop(int fd);

    QString socketPath_;
    int listener_ = -1;
    bool abstract_ = false;
    unsigned long long boundInode_ = 0;
    std::unique_ptr<QSocketNotifier> acceptNotifier_;
    std::unique_ptr<QTimer> acceptRetry_;
    std::chrono::milliseconds requestTimeLimit_ = kRequestTimeLimit;
    std::map<int, std::unique_ptr<Connection>> connections_;
    unsigned long long nextSerial_ = 0;
};

} // namespace tolvane
