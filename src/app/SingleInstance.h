#pragma once

#include <QLocalServer>
#include <QString>
#include <QStringList>

#include <functional>

namespace tolvane {

// One running application per user. The first process listens on a local
// socket in the user's runtime folder; a later one hands it its request
// (libraries to open, or "show the popover") and ends.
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
        QStringList paths;
        bool operator==(const Request&) const = default;
    };

    enum class Outcome {
        Forwarded,  // another process took the request: end this one
        Listening,  // this process is the one; requests reach `onRequest`
        Alone,      // no socket could be made: run without the guarantee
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

    // How long a later start waits for the running one to take its request.
    static constexpr int kForwardTimeoutMilliseconds = 10000;

    // Called on the main thread for each request of a later start, once
    // the event loop runs.
    std::function<void(const Request&)> onRequest;

private:
    void acceptConnections();
    void readRequest(class QLocalSocket* socket);

    QString socketPath_;
    QLocalServer server_;
};

} // namespace tolvane
