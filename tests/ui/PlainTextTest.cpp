/*
 * Checks that library names and paths made of markup-like text are shown verbatim in rows,
 * tooltips, the waiting title, the already-open dialog and desktop notifications. A StandinProcess
 * holds every library before the views are built. Notifications are tried only when
 * PrivateSessionBus starts. A FakeNotificationService on that bus records each post, first
 * advertising plain bodies only and then body markup. Bodies sent to a markup service are rendered
 * through QTextDocument before comparing.
 */
#include "ShownToolTip.h"
#include "UiSession.h"
#include "base/Localized.h"
#include "platform/DBusNotifications.h"
#include "support/FakeNotificationService.h"
#include "support/LibraryFixture.h"
#include "support/PrivateSessionBus.h"
#include "support/StandinProcess.h"
#include "ui/FreeWatchRowView.h"
#include "ui/Label.h"
#include "ui/LibraryViewController.h"
#include "ui/RecentTableCellView.h"
#include "ui/WaitingViewController.h"
#include "support/Skip.h"

#include <QDBusConnection>
#include <QTextDocument>
#include <QWidget>

#include <gtest/gtest.h>

using namespace tolvane;
using namespace tolvane::test;
namespace fs = std::filesystem;

namespace {

// Names anyone who can make a folder on a share may give a library. A "/"
// cannot be part of a name, so a path holds the closing tag.
const char* const kHostileNames[] = {
    R"(<img src="file:%2Fdev%2Fzero">)",
    "<font color=red>x</font>",
    "&amp;",
    "<b>",
};

// What a notification service that renders body markup shows of a body.
QString shownAsBodyMarkup(const QString& body)
{
    // If the body was escaped, rendering it as HTML gives back the original text; unescaped tags
    // would vanish or change it.
    QTextDocument document;
    document.setHtml(body);
    return document.toPlainText();
}

// A connection of the test's own to its bus, gone with the test.
struct ClientConnection {
    // The same name opens the connection here and is passed to DBusNotifications, so posts go over
    // this test's bus.
    static constexpr const char* kName = "plain-text";
    explicit ClientConnection(const std::string& address)
    {
        QDBusConnection::connectToBus(QString::fromStdString(address), QString::fromLatin1(kName));
    }
    ~ClientConnection() { QDBusConnection::disconnectFromBus(QString::fromLatin1(kName)); }
};

QString qText(const std::string& text)
{
    return QString::fromStdString(text);
}

TEST(PlainTextTest, NamesAndPathsShowAsTheyAreWhereverTheyGo)
{
    UiSession session;
    PrivateSessionBus bus;
    // Both stay empty when no bus could be started, and later steps test them to skip.
    std::optional<ClientConnection> client;
    std::optional<FakeNotificationService> service;
    if (bus.ok()) {
        client.emplace(bus.address());
        service.emplace(bus.address());
    }
    std::vector<fs::path> libraries;
    // A name containing "/" splits the path. "<font color=red>x</font>" gives a folder "<font
    // color=red>x<" and a library whose stem is "font>".
    for (const char* name : kHostileNames)
        libraries.push_back(LibraryFixture::typical(session.xdg.root() / "Projects" / (std::string(name) + ".fcpbundle")).path());
    StandinProcess holder;
    holder.hold(libraries);

    for (const auto& library : libraries) {
        const std::string name = library.stem().string();
        SCOPED_TRACE(library.string());

        RecentTableCellView row;
        row.setUrl(library);
        // Marking the row as not answering makes its tooltip carry the library name.
        row.setAnswering(false);
        EXPECT_TRUE(shownToolTip(&row).contains(qText(Localized::format("list.notAnswering", {name}))))
            << shownToolTip(&row).toStdString();
        EXPECT_EQ(row.nameTextField()->text(), qText(name));

        FreeWatchRowView waitingRow(library);
        EXPECT_EQ(shownToolTip(&waitingRow), qText(library.string()));

        WaitingViewController waiting(name);
        EXPECT_EQ(waiting.titleTextField()->text(), qText(Localized::format("waiting.title", {name})));

        auto document = session.open(library);
        auto* dialog = DialogSession::viewOf(document);
        ASSERT_TRUE(dialog);
        EXPECT_EQ(dialog->window()->windowTitle(), qText(name));
        ASSERT_FALSE(dialog->infoLines().empty());
        EXPECT_EQ(dialog->infoLines().front()->text(), qText(Localized::format("dialog.alreadyOpen", {name})));
        document->close();

        // Without a bus only the view checks run; the skip is reported after the loop.
        if (!service)
            continue;
        const Notifications::Notice notice{Localized::format("notice.freeTitle", {name}), library.string(), {}};
        for (const bool markup : {false, true}) {
            service->setCapabilities(markup ? QStringList{QStringLiteral("body"), QStringLiteral("body-markup"),
                                                          QStringLiteral("body-hyperlinks"), QStringLiteral("body-images")}
                                            : QStringList{QStringLiteral("body")});
            DBusNotifications notifications(ClientConnection::kName);
            // Counting from the size before posting keeps earlier notices from satisfying the
            // wait.
            const auto before = service->received().size();
            notifications.post(notice, {});
            ASSERT_TRUE(DialogSession::runUntil([&] { return service->received().size() == before + 1; }));
            ASSERT_EQ(service->received().size(), before + 1);
            const auto& sent = service->received().back();
            EXPECT_EQ(sent.summary, notice.title) << "a summary is plain text by the protocol";
            const QString body = qText(sent.body);
            // A plain-body service gets the path unchanged; a markup service's rendering of the
            // body must still equal it.
            EXPECT_EQ(markup ? shownAsBodyMarkup(body) : body, qText(library.string())) << sent.body;
        }
    }
    if (!service)
        TOLVANE_SKIP() << "no dbus-daemon to run a bus of the test's own: the notifications were not tried";
}

} // namespace
