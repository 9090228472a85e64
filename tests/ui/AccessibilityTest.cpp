/*
 * Checks that a screen reader can name and place every control a keyboard user reaches in the
 * popover, the library dialogs and the welcome. The helper walks a window's visible Tab-focusable
 * widgets and lists those with no accessible name or with a Client or NoRole role, and each
 * section expects that list to be empty. The popover shows both libraries and one waiting library,
 * standing free so its own buttons count as well. Each dialog is then driven through the
 * accessibility press action rather than a click, and the document must close as a click would
 * close it.
 */
#include "FixedStatusItem.h"
#include "UiSession.h"
#include "recents/LibraryFreeNotifier.h"
#include "support/LibraryFixture.h"
#include "support/RecordingNotifications.h"
#include "support/StandinProcess.h"
#include "ui/FirstLaunchController.h"
#include "ui/FreeWatchListView.h"
#include "ui/HighlightingView.h"
#include "ui/LibraryViewController.h"
#include "ui/MenuViewController.h"
#include "ui/MenuWindow.h"
#include "ui/RecentTableRowView.h"

#include <QAccessible>
#include <QLabel>
#include <QTest>

#include <algorithm>

#include <gtest/gtest.h>

using namespace tolvane;
using namespace tolvane::test;

namespace {

// Every control that Tab reaches in `window`, with what a screen reader is told of it.
std::vector<std::string> unnamedControls(QWidget* window)
{
    // Each entry reads "ClassName objectName: no name" or "…: no role", so an empty vector means
    // every reachable control passed.
    std::vector<std::string> unnamed;
    for (QWidget* widget : window->findChildren<QWidget*>()) {
        // Widgets whose focus policy lacks the Tab bit (NoFocus, ClickFocus) are skipped, as are
        // those that would stay hidden while `window` shows.
        if (!(widget->focusPolicy() & Qt::TabFocus) || !widget->isVisibleTo(window))
            continue;
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
        const QString what = QString::fromLatin1(widget->metaObject()->className()) + QLatin1Char(' ')
                             + widget->objectName();
        // A missing interface counts as unnamed, and a name of only spaces counts as empty; the
        // role is looked at only once a name is present.
        if (!accessible || accessible->text(QAccessible::Name).trimmed().isEmpty())
            unnamed.push_back(what.toStdString() + ": no name");
        else if (accessible->role() == QAccessible::Client || accessible->role() == QAccessible::NoRole)
            unnamed.push_back(what.toStdString() + ": no role");
    }
    return unnamed;
}

} // namespace

// The popover with its rows and waiting libraries, a dialog with all its
// areas, and the welcome: every focusable control has a name and a role.
TEST(AccessibilityTest, EveryControlThatTabReachesHasANameAndARole)
{
    UiSession session;
    auto notifications = std::make_shared<RecordingNotifications>();
    // Notices go to the recording object rather than the desktop; this is undone at the end of the
    // test.
    Notifications::setShared(notifications);
    StandinProcess holder, crashed;
    const auto held = LibraryFixture::typical(session.xdg.root() / "Held.fcpbundle").path();
    const auto uncertain = LibraryFixture::typical(session.xdg.root() / "Uncertain.fcpbundle").path();
    holder.hold(held);
    crashed.hold(uncertain);
    // The second library's holder takes it and then crashes, so the dialogs meet one library still
    // held and one whose holder is gone.
    crashed.crash();

    FixedStatusItem statusItem;
    {
        MenuWindow window{&statusItem};
        LibraryFreeNotifier notifier;
        ObservableArray<std::shared_ptr<ObservedLibrary>> libraries;
        libraries.append(ObservedLibrary::create(held));
        libraries.append(ObservedLibrary::create(uncertain));
        // Only `held` is watched, which gives the popover one waiting row and makes the free-watch
        // list appear, the condition awaited below.
        notifier.watch(held);
        auto* list = new MenuViewController(libraries, notifier);
        window.setContentView(list);
        window.showDetachableWindow();
        ASSERT_TRUE(DialogSession::runUntil([&] { return list->freeWatchList()->isVisible(); }, 10));
        // Standing free, the window's own buttons show as well.
        window.move(window.pos() + QPoint(0, 300));
        // Moved 300 pixels down and away from the icon, the window is expected to detach here,
        // which the next assertion requires.
        window.attachWindowIfRequired();
        ASSERT_TRUE(window.isDetached());
        EXPECT_EQ(unnamedControls(&window), std::vector<std::string>{});
        // Row 0 is Held because it was appended first.
        QAccessibleInterface* row = QAccessible::queryAccessibleInterface(list->rows()[0]);
        EXPECT_EQ(row->role(), QAccessible::ListItem);
        EXPECT_EQ(row->text(QAccessible::Name), QStringLiteral("Held"));
        // The rows' parent is the list itself, which must carry its own name and the List role.
        QAccessibleInterface* rows = QAccessible::queryAccessibleInterface(list->rows()[0]->parentWidget());
        EXPECT_EQ(rows->role(), QAccessible::List);
        EXPECT_FALSE(rows->text(QAccessible::Name).isEmpty());
    }
    {
        auto document = session.open(uncertain);
        auto* view = DialogSession::viewOf(document);
        ASSERT_TRUE(view);
        ASSERT_TRUE(DialogSession::runUntil([&] { return view->window()->isVisible(); }));
        EXPECT_EQ(unnamedControls(view->window()), std::vector<std::string>{});
        QAccessibleInterface* area = QAccessible::queryAccessibleInterface(view->openCopyView());
        EXPECT_EQ(area->role(), QAccessible::Button);
        // A screen reader presses an area as a click does.
        QAccessibleInterface* cancel = QAccessible::queryAccessibleInterface(view->cancelView());
        ASSERT_TRUE(cancel->actionInterface());
        // Pressing Cancel through the action interface must close the document, just as a mouse
        // click would.
        cancel->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        EXPECT_TRUE(document->isClosed());
    }
    {
        // The dialog's link is a link, which a screen reader follows as a click does.
        auto document = session.open(held);
        auto* view = DialogSession::viewOf(document);
        ASSERT_TRUE(view);
        ASSERT_TRUE(DialogSession::runUntil([&] { return view->window()->isVisible(); }));
        QAccessibleInterface* link = QAccessible::queryAccessibleInterface(view->notifyWhenFreeLink());
        EXPECT_EQ(link->role(), QAccessible::Link);
        ASSERT_TRUE(link->actionInterface());
        link->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        EXPECT_TRUE(document->isClosed());
        const auto watched = LibraryFreeNotifier::shared().libraries();
        EXPECT_NE(std::find(watched.begin(), watched.end(), held), watched.end());
        // The link press added `held` to the shared notifier; stopping the watch here keeps it
        // from outlasting this block.
        LibraryFreeNotifier::shared().stop(held);
    }
    {
        MenuWindow window{&statusItem};
        // The factory for the view that follows the welcome yields null; only the welcome's own
        // controls are inspected.
        window.setContentView(new FirstLaunchController([] { return static_cast<ViewController*>(nullptr); }));
        window.showDetachableWindow();
        EXPECT_EQ(unnamedControls(&window), std::vector<std::string>{});
    }
    Notifications::setShared(nullptr);
}
