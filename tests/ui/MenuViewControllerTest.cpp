/*
 * Exercises the popover list of recent libraries: the fixture makes empty library packages under
 * the session's temporary root, appends them to an observable array, and hands that array to a new
 * MenuViewController set as the content of a MenuWindow tied to a fixed status item. Tests then
 * change the list through the array and through synthetic mouse and key events. They wait with
 * DialogSession::runUntil for effects that arrive later, such as probe results, launches, reveals
 * and warnings, which the session's workspace and alerts record. Loops close the window before
 * calling showList again, so each pass gets a fresh controller.
 */
#include "ui/MenuViewController.h"

#include "FixedStatusItem.h"
#include "UiSession.h"
#include "platform/HostName.h"
#include "platform/UserAccount.h"
#include "probe/LibraryBundle.h"
#include "base/Localized.h"
#include "support/LibraryFixture.h"
#include "support/SimulatedShare.h"
#include "support/Skip.h"
#include "support/StandinProcess.h"
#include "ui/FocusRing.h"
#include "ui/ImageButton.h"
#include "ui/ImageView.h"
#include "ui/LibraryViewController.h"
#include "ui/OpenPanel.h"
#include "ui/Label.h"
#include "ui/LibraryIconView.h"
#include "ui/MenuWindow.h"
#include "ui/RecentTableCellView.h"
#include "ui/RecentTableRowView.h"

#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QLocale>
#include <QElapsedTimer>
#include <QMenu>
#include <QPushButton>
#include <QSizeGrip>
#include <QTextDocument>
#include <QToolButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace tolvane;
using namespace tolvane::test;

namespace {

using Entry = std::shared_ptr<ObservedLibrary>;

// Members are built in declaration order, so the session exists before any entry or window, and
// statusItem is built before window takes its address.
class MenuViewControllerTest : public ::testing::Test {
protected:
    // Example: entry("Library 0") makes .../Projects/Library 0.fcpbundle under the session root,
    // creates the directory if needed and wraps it in an ObservedLibrary.
    Entry entry(const std::string& name)
    {
        const auto package = LibraryFixture::empty(session.xdg.root() / "Projects" / (name + ".fcpbundle")).path();
        std::filesystem::create_directories(package);
        return ObservedLibrary::create(package);
    }

    // Names run from "Library 0" to "Library count-1"; a count of zero appends nothing.
    void fill(std::size_t count)
    {
        for (std::size_t i = 0; i < count; ++i)
            libraries.append(entry("Library " + std::to_string(i)));
    }

    // The list as the application shows it: in the popover, shown under the icon.
    MenuViewController* showList()
    {
        // The controller is built from the array itself, so later appends, inserts and removals
        // reach its rows, as the tests below rely on.
        auto* list = new MenuViewController(libraries);
        window.setContentView(list);
        window.showDetachableWindow();
        return list;
    }

    UiSession session;
    ObservableArray<Entry> libraries;
    FixedStatusItem statusItem;
    MenuWindow window{&statusItem};
};

} // namespace

// Each case starts from an empty array and a closed window, so only that case's entries decide the
// height.
TEST_F(MenuViewControllerTest, WindowHeightFollowsTheNumberOfLibrariesWithinFourToTenRows)
{
    struct Case {
        std::size_t libraries;
        int height;
        bool scrolls;
    };
    // The heights match 50 pixels a row: 0 entries clamp up to 4 rows (200), 7 give 350, and 25
    // clamp down to 10 rows (500), where the scroll bar appears.
    for (const Case& c : {Case{0, 200, false}, Case{7, 350, false}, Case{25, 500, true}}) {
        libraries.removeAll();
        fill(c.libraries);
        window.closeDetachableWindow();
        auto* list = showList();
        EXPECT_EQ(list->rows().size(), c.libraries);
        // Layout settles after the window shows, so the height and the scroll bar are polled
        // rather than read at once.
        EXPECT_TRUE(DialogSession::runUntil(
            [&] {
                return list->height() == c.height
                       && list->scrollView()->verticalScrollBar()->isVisible() == c.scrolls;
            },
            5))
            << c.libraries << ": " << list->height();
    }
}

// A leading "/Volumes/" goes whatever its case, leaving the volume name first; other paths keep
// their leading slash, and "/Volumes2/" stays because the prefix must end at a separator.
TEST_F(MenuViewControllerTest, FolderTextLosesTheVolumesPrefixInAnyCase)
{
    struct Case {
        const char* library;
        const char* folder;
    };
    for (const Case& c : {Case{"/Volumes/Media/Projects/A.fcpbundle", "Media/Projects/"},
                          Case{"/VOLUMES/Media/A.fcpbundle", "Media/"}, Case{"/volumes/x/A.fcpbundle", "x/"},
                          Case{"/Users/u/Movies/A.fcpbundle", "/Users/u/Movies/"}, Case{"/tmp/A.fcpbundle", "/tmp/"},
                          Case{"/A.fcpbundle", "/"}, Case{"/Volumes2/A.fcpbundle", "/Volumes2/"}})
        EXPECT_EQ(RecentTableCellView::folderText(c.library), c.folder) << c.library;
}

// A name with dots in it is shown whole, and the folder is the package's parent with a trailing
// slash.
TEST_F(MenuViewControllerTest, RowsShowNameFolderCopyIconAndLiveBadge)
{
    auto plain = entry("Wedding 2024.final");
    const auto copyPackage = session.xdg.root() / "Projects" / "Wedding (Temporary Copy).fcpbundle";
    LibraryFixture::empty(copyPackage);
    // Only the second package gets the marker, so only its row may show the copy icon.
    LibraryBundle::addTLVNMarkerWithPath(copyPackage);
    auto copy = ObservedLibrary::create(copyPackage);
    libraries.append(plain);
    libraries.append(copy);
    auto* list = showList();
    ASSERT_EQ(list->rows().size(), 2u);

    RecentTableCellView* first = list->rows()[0]->cell();
    EXPECT_EQ(first->nameTextField()->text(), QStringLiteral("Wedding 2024.final"));
    EXPECT_EQ(first->pathTextField()->text(),
              QString::fromStdString((session.xdg.root() / "Projects").string() + "/"));
    // The marker is learnt by the first probe, off the main thread.
    EXPECT_TRUE(DialogSession::runUntil([&] { return list->rows()[1]->cell()->infoIconView()->isTLVNCopy(); }, 10));
    EXPECT_FALSE(first->infoIconView()->isTLVNCopy());

    // A library that the editor opens shows its badge at the next check.
    StandinProcess editor;
    editor.hold(plain->url());
    plain->checkStatus();
    EXPECT_TRUE(DialogSession::runUntil(
        [&] { return first->infoIconView()->openState() == LibraryOpenState::Open; },
        int(ObservedLibrary::kCheckInterval) * 2));
}

// The shared pointers kept here keep the removed entry alive after the array drops it, so its
// status can still be changed below.
TEST_F(MenuViewControllerTest, RemovedEntryTakesItsRowAndTheNextBadgeFollowsItsOwnEntry)
{
    fill(3);
    auto* list = showList();
    const Entry removed = libraries.at(1);
    const Entry next = libraries.at(2);
    libraries.removeAt(1);
    ASSERT_EQ(list->rows().size(), 2u);
    RecentTableCellView* nextCell = list->rows()[1]->cell();
    EXPECT_EQ(nextCell->url(), next->url());

    // The removed entry's change must not reach the cell that now shows the next entry, which
    // stays Closed.
    removed->openStatus().set(LibraryOpenState::Open);
    EXPECT_EQ(nextCell->infoIconView()->openState(), LibraryOpenState::Closed);
    // No waiting here: the next entry's change reaches its cell straight away.
    next->openStatus().set(LibraryOpenState::Unsure);
    EXPECT_EQ(nextCell->infoIconView()->openState(), LibraryOpenState::Unsure);

    // An insertion at the top takes the first row; the old rows keep their entries.
    libraries.insert(entry("New"), 0);
    ASSERT_EQ(list->rows().size(), 3u);
    EXPECT_EQ(list->rows()[0]->cell()->nameTextField()->text(), QStringLiteral("New"));
    // The same cell object, now third, shows that rows are kept and moved rather than rebuilt.
    EXPECT_EQ(list->rows()[2]->cell(), nextCell);
    // The row that went away shrinks and is gone.
    auto rowWidgets = [&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        const auto children = list->findChildren<QWidget*>();
        return std::count_if(children.begin(), children.end(),
                             [](QWidget* child) { return dynamic_cast<RecentTableRowView*>(child) != nullptr; });
    };
    // Three rows remain after one removal and one insertion, once the removed row's widget is
    // gone.
    EXPECT_TRUE(DialogSession::runUntil([&] { return rowWidgets() == 3; }, 5)) << rowWidgets();
}

TEST_F(MenuViewControllerTest, RowsLightUnderThePointerAndOpenOrRevealTheirLibrary)
{
    fill(2);
    auto* list = showList();
    RecentTableRowView* row = list->rows()[0];
    // An enter event is sent by hand as well as the move, and the highlight is checked straight
    // after each event.
    QTest::mouseMove(row, QPoint(20, 20));
    QEnterEvent enter(QPointF(20, 20), QPointF(20, 20), QPointF(row->mapToGlobal(QPoint(20, 20))));
    QApplication::sendEvent(row, &enter);
    EXPECT_TRUE(row->highlighted());
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(row, &leave);
    EXPECT_FALSE(row->highlighted());

    // A row lit when the popover hides is dark when it shows again.
    QApplication::sendEvent(row, &enter);
    window.closeDetachableWindow();
    // Closing the window alone clears the highlight, with no leave event sent.
    EXPECT_FALSE(row->highlighted());
    window.showDetachableWindow();

    // Reveal: the file manager shows it, and the attached popover closes.
    row->cell()->finderButton()->click();
    ASSERT_TRUE(DialogSession::runUntil([&] { return !session.workspace->revealed.empty(); }));
    EXPECT_EQ(session.workspace->revealed, std::vector<std::filesystem::path>{libraries.at(0)->url()});
    EXPECT_FALSE(window.isVisible());

    // A double-click opens a free library in Final Cut Pro.
    window.showDetachableWindow();
    // The point (100, 25) lies inside the first row, away from its buttons.
    QTest::mouseDClick(row, Qt::LeftButton, {}, QPoint(100, 25));
    ASSERT_TRUE(DialogSession::runUntil([&] { return !session.workspace->launches.empty(); }));
    ASSERT_EQ(session.workspace->launches.size(), 1u);
    EXPECT_EQ(session.workspace->launches.front().path, libraries.at(0)->url());
    EXPECT_FALSE(window.isVisible());

    // A library that has gone: the user is told, nothing opens, the popover stays.
    window.showDetachableWindow();
    // The second library's package is deleted before its open button is clicked, so the open flow
    // finds nothing on disk.
    std::filesystem::remove_all(libraries.at(1)->url());
    list->rows()[1]->cell()->fcpButton()->click();
    ASSERT_TRUE(DialogSession::runUntil([&] { return !session.alerts->warnings().empty(); }));
    EXPECT_EQ(session.alerts->warnings().size(), 1u);
    // Still one launch: the earlier double-click, and nothing for the deleted library.
    EXPECT_EQ(session.workspace->launches.size(), 1u);
    EXPECT_TRUE(window.isVisible());
}

// Under the running application a share that stops answering freezes
// nothing: the loop keeps its timers, a local library keeps following its
// editor, the list opens again, and the share's rows keep their state, shown
// as not answering, until the share answers and they catch up.
TEST_F(MenuViewControllerTest, AHungShareDimsItsRowsAndHoldsUpNothingElse)
{
    const auto served = session.xdg.root() / "served";
    const auto mountPoint = session.xdg.root() / "share";
    LibraryFixture::typical(served / "Wedding.fcpbundle");
    LibraryFixture::typical(served / "Interview.fcpbundle");
    std::filesystem::create_directories(mountPoint);
    std::string whyNot;
    // Mounting may not be possible on the machine; the test is skipped with the reason given.
    auto share = SimulatedShare::mount(served, mountPoint, {}, whyNot);
    if (!share)
        TOLVANE_SKIP() << whyNot;
    StandinProcess shareEditor, localEditor;
    // The share answers before the editors let go of what they hold on it.
    struct AnswersAtEnd {
        SimulatedShare& share;
        ~AnswersAtEnd() { share.answer(); }
    } answers{*share};

    // The share's library is held before it is observed, so its first probe already sees it Open.
    shareEditor.hold(mountPoint / "Wedding.fcpbundle");
    const auto wedding = ObservedLibrary::create(mountPoint / "Wedding.fcpbundle");
    const auto local = entry("Local");
    libraries.append(wedding);
    libraries.append(ObservedLibrary::create(mountPoint / "Interview.fcpbundle"));
    libraries.append(local);
    auto* list = showList();
    auto cell = [&](std::size_t row) { return list->rows()[row]->cell(); };
    auto state = [&](std::size_t row) { return cell(row)->infoIconView()->openState(); };
    ASSERT_TRUE(DialogSession::runUntil([&] { return state(0) == LibraryOpenState::Open; }, 10));

    // The heartbeat fires every 100 ms and records the longest time between two firings; a blocked
    // main loop shows up as a long gap, checked below against 1000 ms.
    QElapsedTimer sinceBeat;
    qint64 longestGap = 0;
    QTimer heartbeat;
    QObject::connect(&heartbeat, &QTimer::timeout, [&] {
        longestGap = std::max(longestGap, sinceBeat.restart());
    });
    sinceBeat.start();
    heartbeat.start(100);

    // From here the share stops answering while the local library is taken by its own editor.
    share->hang();
    localEditor.hold(local->url());
    // One check interval plus two, the slack used for a result that should arrive at the next
    // check.
    const int withinATick = int(ObservedLibrary::kCheckInterval) + 2;
    EXPECT_TRUE(DialogSession::runUntil([&] { return state(2) == LibraryOpenState::Open; }, withinATick));
    // Both share rows must turn to not answering within a tick plus QuerySlot::kNotAnsweringAfter.
    EXPECT_TRUE(DialogSession::runUntil([&] { return !cell(0)->isAnswering() && !cell(1)->isAnswering(); },
                                        withinATick + int(QuerySlot::kNotAnsweringAfter)));
    // The share row keeps its last known state instead of falling back to Closed.
    EXPECT_EQ(state(0), LibraryOpenState::Open);
    EXPECT_TRUE(cell(2)->isAnswering());
    const QString notAnswering = QString::fromStdString(Localized::format("list.notAnswering", {"Wedding"}));
    EXPECT_TRUE(cell(0)->toolTipText().contains(notAnswering)) << cell(0)->toolTipText().toStdString();
    // The local row's tooltip must not carry the English not-answering wording.
    EXPECT_FALSE(cell(2)->toolTipText().contains(QStringLiteral("not answering")));

    // The popover opens again with a fresh list that shows the same at once.
    window.closeDetachableWindow();
    // No waiting here: the new controller must show the held states and the not-answering state as
    // soon as it is built.
    list = showList();
    ASSERT_EQ(list->rows().size(), 3u);
    EXPECT_FALSE(cell(0)->isAnswering());
    EXPECT_EQ(state(0), LibraryOpenState::Open);
    EXPECT_EQ(state(2), LibraryOpenState::Open);
    EXPECT_TRUE(window.isVisible());
    // Runs the loop briefly so the heartbeat gets a chance to fire before the gap is read.
    DialogSession::runUntil([] { return false; }, 1);
    EXPECT_LT(longestGap, 1000) << "the main loop stalled";

    // Once the share answers again, both of its rows answer within one check interval; Interview
    // was never held, so it ends Closed.
    share->answer();
    EXPECT_TRUE(DialogSession::runUntil([&] { return cell(0)->isAnswering() && cell(1)->isAnswering(); },
                                        int(ObservedLibrary::kCheckInterval)));
    EXPECT_EQ(state(0), LibraryOpenState::Open);
    EXPECT_EQ(state(1), LibraryOpenState::Closed);
}

namespace {

// The dialog that the open flow made for a library, once it is up.
LibraryViewController* dialogFor(DialogSession& session, const std::filesystem::path& library)
{
    // Polls the document controller's documents for one whose file matches the library; returns
    // null if none appears within the wait of 10.
    LibraryViewController* found = nullptr;
    DialogSession::runUntil(
        [&] {
            for (const auto& document : session.controller.documents()) {
                if (document->fileURL() == library)
                    found = LibraryWindowController::contentOf(document);
            }
            return found != nullptr;
        },
        10);
    return found;
}

// Returns whatever answer holds; an empty answer stands for a cancelled panel.
class AnsweringOpenPanel : public OpenPanel {
public:
    std::vector<std::filesystem::path> answer;
    std::vector<std::filesystem::path> chooseLibraries() override { return answer; }
};

} // namespace

// Each entry of a row's menu, on a free library: what it makes happen.
TEST_F(MenuViewControllerTest, TheRowMenuOpensWithOrWithoutOptionsCopiesRevealsAndCopiesThePath)
{
    enum class Outcome { Launched, Dialog, Copying, Revealed, PathCopied };
    struct Case {
        const char* entry;
        Outcome outcome;
    };
    // The counter gives each pass a new library name, so no pass sees the previous pass's entry.
    int n = 0;
    for (const Case& c : {Case{"open", Outcome::Launched}, Case{"openWithOptions", Outcome::Dialog},
                          Case{"makeCopy", Outcome::Copying}, Case{"reveal", Outcome::Revealed},
                          Case{"copyPath", Outcome::PathCopied}}) {
        SCOPED_TRACE(c.entry);
        // Launches, reveals and the clipboard are cleared so each outcome is judged only by this
        // pass's action.
        libraries.removeAll();
        session.workspace->launches.clear();
        session.workspace->revealed.clear();
        QGuiApplication::clipboard()->clear();
        const Entry library = entry("Menu " + std::to_string(n++));
        libraries.append(library);
        window.closeDetachableWindow();
        auto* list = showList();
        // The menu is built on demand for the row; separators are skipped, and the other entries
        // must come in this order, each with visible text.
        QMenu* menu = list->rows()[0]->cell()->makeContextMenu(list);
        QStringList names;
        for (QAction* action : menu->actions()) {
            if (!action->isSeparator()) {
                names << action->objectName();
                EXPECT_FALSE(action->text().isEmpty());
            }
        }
        EXPECT_EQ(names, (QStringList{QStringLiteral("open"), QStringLiteral("openWithOptions"), QStringLiteral("makeCopy"),
                                      QStringLiteral("reveal"), QStringLiteral("copyPath")}));
        // The entry is found by its object name and triggered directly, without showing the menu.
        menu->findChild<QAction*>(QString::fromLatin1(c.entry))->trigger();
        // The menu is deleted once triggered; each pass builds its own.
        delete menu;

        switch (c.outcome) {
        case Outcome::Launched:
            ASSERT_TRUE(DialogSession::runUntil([&] { return !session.workspace->launches.empty(); }, 10));
            EXPECT_EQ(session.workspace->launches.front().path, library->url());
            break;
        case Outcome::Dialog: {
            // A free library, yet its dialog comes up, as with Alt held.
            auto* dialog = dialogFor(session, library->url());
            ASSERT_TRUE(dialog);
            EXPECT_EQ(dialog->document()->openStatus(), LibraryOpenState::Closed);
            EXPECT_FALSE(dialog->isCopying());
            EXPECT_TRUE(session.workspace->launches.empty());
            dialog->cancelAction();
            break;
        }
        case Outcome::Copying:
            // The dialog's copy runs to its end, maybe before the dialog is
            // looked at, and the copy, not the library, is opened in Final Cut Pro.
            ASSERT_TRUE(DialogSession::runUntil([&] { return !session.workspace->launches.empty(); }, 30));
            EXPECT_NE(session.workspace->launches.front().path, library->url());
            // The launched copy is a different path whose file name still carries the library's
            // name.
            EXPECT_NE(session.workspace->launches.front().path.filename().string().find("Menu"), std::string::npos);
            break;
        case Outcome::Revealed:
            ASSERT_TRUE(DialogSession::runUntil([&] { return !session.workspace->revealed.empty(); }, 10));
            EXPECT_EQ(session.workspace->revealed.front(), library->url());
            break;
        case Outcome::PathCopied:
            EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), library->url().string());
            // Copying the path leaves the popover open; every other entry closes it.
            EXPECT_TRUE(window.isVisible());
            break;
        }
        if (c.outcome != Outcome::PathCopied) {
            EXPECT_FALSE(window.isVisible()) << "the attached popover closes";
        }
    }
    // Waits until no copy is running, so the copy started in the makeCopy pass ends before the
    // fixture is torn down.
    EXPECT_TRUE(session.runUntilNoCopyRuns());
}

// Window managers take Alt+click, so Shift+click on the open button stands in for it.
TEST_F(MenuViewControllerTest, ShiftClickOnTheOpenButtonOpensWithOptions)
{
    fill(1);
    auto* list = showList();
    // Shift is held for a single click; no launch may happen, only the dialog.
    QTest::mouseClick(list->rows()[0]->cell()->fcpButton(), Qt::LeftButton, Qt::ShiftModifier);
    auto* dialog = dialogFor(session, libraries.at(0)->url());
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(session.workspace->launches.empty());
    dialog->cancelAction();
}

TEST_F(MenuViewControllerTest, TheKeyboardWalksTheToolbarAndRowsOpensAndCloses)
{
    fill(3);
    auto* list = showList();
    // Keys reach the focused widget only once the window is active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    auto rows = list->rows();
    // Tab from the last control comes round to the toolbar's open button, then
    // the options button, then each row and its two buttons, in order.
    rows.back()->cell()->finderButton()->setFocus(Qt::TabFocusReason);
    // Expected order: the two toolbar buttons, then for each row the row itself, its open button
    // and its reveal button, which makes 2 + 3×3 = 11 stops here.
    std::vector<QWidget*> expected{window.openButton().toolbarButton(), window.optionsMenu().toolbarButton()};
    for (auto* row : rows)
        expected.insert(expected.end(), {row, row->cell()->fcpButton(), row->cell()->finderButton()});
    for (QWidget* next : expected) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        ASSERT_EQ(QApplication::focusWidget(), next) << QApplication::focusWidget()->metaObject()->className();
        EXPECT_TRUE(FocusRing::isShown(next));
    }
    // Shift+Tab goes back.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
    // Shift+Tab from the last row's reveal button lands on that row's open button.
    EXPECT_EQ(QApplication::focusWidget(), rows[2]->cell()->fcpButton());

    // Up and Down move between rows and stop at the ends.
    rows[0]->setFocus(Qt::TabFocusReason);
    // Up on the first row stays put; two Downs from the first row reach the third, and a third
    // Down stays there.
    QTest::keyClick(rows[0], Qt::Key_Up);
    EXPECT_EQ(QApplication::focusWidget(), rows[0]);
    QTest::keyClick(rows[0], Qt::Key_Down);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    EXPECT_EQ(QApplication::focusWidget(), rows[2]);
    EXPECT_TRUE(FocusRing::isShown(rows[2]));
    QTest::keyClick(rows[2], Qt::Key_Down);
    EXPECT_EQ(QApplication::focusWidget(), rows[2]);
    QTest::keyClick(rows[2], Qt::Key_Up);
    EXPECT_EQ(QApplication::focusWidget(), rows[1]);

    // The Menu key and Shift+F10 show the row's menu.
    for (auto [key, modifiers] : {std::pair{Qt::Key_Menu, Qt::KeyboardModifiers()}, std::pair{Qt::Key_F10, Qt::KeyboardModifiers(Qt::ShiftModifier)}}) {
        QTest::keyClick(rows[1], key, modifiers);
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_TRUE(menu) << key;
        EXPECT_EQ(menu->objectName(), QStringLiteral("rowMenu"));
        menu->close();
        // The closed menu is deleted before the next key, so the next check cannot find it still
        // active.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Shift+Return opens with options; Return opens.
    QTest::keyClick(rows[1], Qt::Key_Return, Qt::ShiftModifier);
    auto* dialog = dialogFor(session, libraries.at(1)->url());
    ASSERT_TRUE(dialog);
    dialog->cancelAction();
    // The window is shown again after the dialog, before Return opens the last row.
    window.showDetachableWindow();
    QTest::keyClick(rows[2], Qt::Key_Return);
    ASSERT_TRUE(DialogSession::runUntil([&] { return !session.workspace->launches.empty(); }, 10));
    EXPECT_EQ(session.workspace->launches.front().path, libraries.at(2)->url());
    EXPECT_FALSE(window.isVisible());

    // Escape closes the attached popover.
    window.showDetachableWindow();
    QTest::keyClick(rows[0], Qt::Key_Escape);
    EXPECT_FALSE(window.isVisible());
}

// Open here or held elsewhere: the badge and the tooltip tell them apart.
TEST_F(MenuViewControllerTest, ALibraryOpenHereHasItsOwnBadgeAndTooltipsTellWhoHoldsWhatSinceWhen)
{
    libraries.append(entry("Here"));
    libraries.append(entry("Elsewhere"));
    StandinProcess editorHere, someoneElse;
    editorHere.setConfigHome(session.xdg.configHome());
    editorHere.hold(libraries.at(0)->url(), {.user = UserAccount::name(), .host = HostName::current()});
    // A different user and host make this hold count as held elsewhere.
    someoneElse.hold(libraries.at(1)->url(), {.user = "jane", .host = "edit-bay-3"});
    const QDateTime taken(QDate(2026, 3, 14), QTime(16, 9));
    // The owner files get a fixed time, so the tooltip's date can be checked below in the locale's
    // short format.
    StandinProcess::dateOwnerFiles(libraries.at(1)->url(), taken.toSecsSinceEpoch());
    // Each entry is asked to check now, so the holds are seen without waiting for a timer.
    for (std::size_t i = 0; i < libraries.count(); ++i)
        libraries.at(i)->checkStatus();
    auto* list = showList();
    auto cell = [&](std::size_t row) { return list->rows()[row]->cell(); };
    ASSERT_TRUE(DialogSession::runUntil(
        [&] {
            return cell(0)->infoIconView()->openState() == LibraryOpenState::Open
                   && cell(1)->infoIconView()->openState() == LibraryOpenState::Open;
        },
        10));

    EXPECT_TRUE(cell(0)->infoIconView()->isHeldHere());
    // The badge image differs: one name for held here, another for held elsewhere.
    EXPECT_EQ(cell(0)->infoIconView()->openImageView()->imageName(), "picto-open-here");
    EXPECT_FALSE(cell(1)->infoIconView()->isHeldHere());
    EXPECT_EQ(cell(1)->infoIconView()->openImageView()->imageName(), "picto-open");

    // The whole name and path, then who holds it and since when.
    const QString tip = cell(1)->toolTipText();
    EXPECT_TRUE(tip.contains(QString::fromStdString(libraries.at(1)->url().string()))) << tip.toStdString();
    EXPECT_TRUE(tip.contains(QStringLiteral("jane"))) << tip.toStdString();
    EXPECT_TRUE(tip.contains(QStringLiteral("edit-bay-3"))) << tip.toStdString();
    EXPECT_TRUE(tip.contains(QLocale().toString(taken.date(), QLocale::ShortFormat))) << tip.toStdString();
    EXPECT_TRUE(cell(0)->toolTipText().contains(QString::fromStdString(Localized::format("dialog.openHere", {"Here"}))));
    // Set as plain text, whatever the name holds.
    EXPECT_TRUE(Qt::mightBeRichText(cell(1)->toolTip()));
    EXPECT_TRUE(cell(1)->toolTip().contains(QStringLiteral("jane")));

    // Released, the badge and the holder's lines go.
    someoneElse.release();
    // After release, checking now must bring the row back to Closed and take the holder out of the
    // tooltip.
    libraries.at(1)->checkStatus();
    ASSERT_TRUE(DialogSession::runUntil(
        [&] { return cell(1)->infoIconView()->openState() == LibraryOpenState::Closed; }, 10));
    EXPECT_FALSE(cell(1)->toolTipText().contains(QStringLiteral("jane")));
}

TEST_F(MenuViewControllerTest, AnEmptyListSaysSoAndOffersToOpenALibrary)
{
    auto panel = std::make_shared<AnsweringOpenPanel>();
    // The shared panel is replaced for this test and reset at its end, so later tests do not see
    // it.
    OpenPanel::setShared(panel);
    auto* list = showList();
    EXPECT_TRUE(list->emptyView()->isVisible());
    const auto library = LibraryFixture::typical(session.xdg.root() / "Chosen.fcpbundle");
    // The answer is set before the click, so the panel returns the chosen library and it is
    // launched.
    panel->answer = {library.path()};
    list->emptyOpenButton()->click();
    ASSERT_TRUE(DialogSession::runUntil([&] { return !session.workspace->launches.empty(); }, 10));
    EXPECT_EQ(session.workspace->launches.front().path, library.path());

    libraries.append(entry("First"));
    EXPECT_FALSE(list->emptyView()->isVisible());
    // Once an entry arrives, the empty note hides and the first row starts at the top.
    EXPECT_EQ(list->rows()[0]->y(), 0) << "the first row takes the note's place";
    OpenPanel::setShared(nullptr);
}

// Standing free, the window is resized by hand within the list's limits, and minimised.
TEST_F(MenuViewControllerTest, TheDetachedWindowResizesWithinItsLimitsAndMinimises)
{
    fill(2);
    showList();
    // Attached under the icon, the window shows neither the size grip nor the minimise button.
    EXPECT_FALSE(window.sizeGrip()->isVisible());
    EXPECT_FALSE(window.minimizeButton()->isVisible());
    // Moving the window 300 pixels down and then calling attachWindowIfRequired leaves it
    // detached.
    window.move(window.pos() + QPoint(0, 300));
    window.attachWindowIfRequired();
    ASSERT_TRUE(window.isDetached());
    EXPECT_TRUE(window.sizeGrip()->isVisible());
    EXPECT_TRUE(window.minimizeButton()->isVisible());

    // The window's size is the list's limits plus the toolbar height; sizes beyond the maximum or
    // below the minimum are clamped to them.
    const int toolbar = MenuWindow::kToolbarHeight;
    window.resize(5000, 5000);
    EXPECT_EQ(window.size(), QSize(MenuViewController::kMaximumSize.width(), toolbar + MenuViewController::kMaximumSize.height()));
    window.resize(10, 10);
    EXPECT_EQ(window.size(), QSize(MenuViewController::kMinimumSize.width(), toolbar + MenuViewController::kMinimumSize.height()));

    window.minimizeButton()->click();
    EXPECT_TRUE(window.isMinimized());
    // Toggling the popover on a minimised detached window restores it and keeps it detached.
    window.togglePopover();
    EXPECT_FALSE(window.isMinimized());
    EXPECT_TRUE(window.isDetached());
}
