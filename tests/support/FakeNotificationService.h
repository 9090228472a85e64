#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QStringList>

#include <string>
#include <utility>
#include <vector>

namespace tolvane::test {

// Answers as the desktop's notification service (org.freedesktop.Notifications)
// on a bus of the test's own, keeps what it was asked to show, and invokes
// actions or closes notices as the user would.
class FakeNotificationService : public QDBusVirtualObject {
public:
    struct Received {
        unsigned id = 0;
        std::string appName;
        std::string summary;
        std::string body;
        QStringList actions;  // key, label, key, label…
    };

    // Connects to the bus at `address` and takes the service's name; ok() says whether it could.
    explicit FakeNotificationService(const std::string& address);
    ~FakeNotificationService() override;

    bool ok() const { return ok_; }
    const std::vector<Received>& received() const { return received_; }

    // What GetCapabilities answers: "actions" and "body" unless set.
    void setCapabilities(QStringList capabilities) { capabilities_ = std::move(capabilities); }

    // While holding, a notice is kept (and listed in received()) but its
    // caller gets no answer until answerHeld(), as from a busy service.
    void setHolding(bool holding) { holding_ = holding; }
    void answerHeld();

    void invokeAction(unsigned id, const QString& key);
    void close(unsigned id);

    QString introspect(const QString& path) const override;
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;

private:
    void emitSignal(const QString& name, const QVariantList& arguments);

    QDBusConnection connection_;
    bool ok_ = false;
    std::vector<Received> received_;
    bool holding_ = false;
    // The calls held, with the identifier each is answered.
    std::vector<std::pair<QDBusMessage, unsigned>> held_;
    QStringList capabilities_{QStringLiteral("actions"), QStringLiteral("body")};
};

} // namespace tolvane::test
