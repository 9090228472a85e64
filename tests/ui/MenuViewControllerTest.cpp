#include "ui/MenuViewController.h"

#include "FixedStatusItem.h"
#include "UiSession.h"
#include "probe/LibraryBundle.h"
#include "base/Localized.h"
#include "support/LibraryFixture.h"
#include "support/SimulatedShare.h"
#include "support/Skip.h"
#include "support/StandinProcess.h"
#include "ui/ImageButton.h"
#include "ui/Label.h"
#include "ui/LibraryIconView.h"
#include "ui/MenuWindow.h"
#include "ui/RecentTableCellView.h"
#include "ui/RecentTableRowView.h"

#include <QElapsedTimer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace tolvane;
using namespace tolvane::test;

namespace {

using Entry = std::shared_ptr<ObservedLibrary>;

class MenuViewControllerTest : public ::testing::Test {
protected:
    Entry entry(const std::string& name)
    {
        const auto package = LibraryFixture::empty(session.xdg.root() / "Projects" / (name + ".fcpbundle")).path();
        std::filesystem::create_directories(package);
        return ObservedLibrary::create(package);
    }

    void fill(std::size_t count)
    {
        for (std::size_t i = 0; i < count; ++i)
            libraries.append(entry("Library " + std::to_string(i)));
    }

    // The list as the application shows it: in the popover, shown under the icon.
    MenuViewController* showList()
    {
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

TEST_F(MenuViewControllerTest, WindowHeightFollowsTheNumberOfLibrariesWithinFourToTenRows)
{
    struct Case {
        std::size_t libraries;
        int height;
        bool scrolls;
    };
    for (const Case& c : {Case{0, 200, false}, Case{7, 350, false}, Case{25, 500, true}}) {
        libraries.removeAll();
        fill(c.libraries);
        window.closeDetachableWindow();
        auto* list = showList();
        EXPECT_EQ(list->rows().size(), c.libraries);
        EXPECT_TRUE(DialogSession::runUntil(
            [&] {
                return list->height() == c.height
                       && list->scrollView()->verticalScrollBar()->isVisible() == c.scrolls;
            },
            5))
            << c.libraries << ": " << list->height();
    }
}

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

TEST_F(MenuViewControllerTest, RowsShowNameFolderCopyIconAndLiveBadge)
{
    auto plain = entry("Wedding 2024.final");
    const auto copyPackage = session.xdg.root() / "Projects" / "Wedding (Temporary Copy).fcpbundle";
    LibraryFixture::empty(copyPackage);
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

    removed->openStatus().set(LibraryOpenState::Open);
    EXPECT_EQ(nextCell->infoIconView()->openState(), LibraryOpenState::Closed);
    next->openStatus().set(LibraryOpenState::Unsure);
    EXPECT_EQ(nextCell->infoIconView()->openState(), LibraryOpenState::Unsure);

    // An insertion at the top takes the first row; the old rows keep their entries.
    libraries.insert(entry("New"), 0);
    ASSERT_EQ(list->rows().size(), 3u);
    EXPECT_EQ(list->rows()[0]->cell()->nameTextField()->text(), QStringLiteral("New"));
    EXPECT_EQ(list->rows()[2]->cell(), nextCell);
    // The row that went away shrinks and is gone.
    auto rowWidgets = [&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        const auto children = list->findChildren<QWidget*>();
        return std::count_if(children.begin(), children.end(),
                             [](QWidget* child) { return dynamic_cast<RecentTableRowView*>(child) != nullptr; });
    };
    EXPECT_TRUE(DialogSession::runUntil([&] { return rowWidgets() == 3; }, 5)) << rowWidgets();
}

TEST_F(MenuViewControllerTest, RowsLightUnderThePointerAndOpenOrRevealTheirLibrary)
{
    fill(2);
    auto* list = showList();
    RecentTableRowView* row = list->rows()[0];
    QTest::mouseMove(row, QPoint(20, 20));
    QEnterEvent enter(QPointF(20, 20), QPointF(20, 20), QPointF(row->mapToGlobal(QPoint(20, 20))));
    QApplication::sendEvent(row, &enter);
    EXPECT_TRUE(row->highlighted());
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(row, &leave);
    EXPECT_FALSE(row->highlighted());

    // Reveal: the file manager shows it, and the attached popover closes.
    row->cell()->finderButton()->click();
    ASSERT_TRUE(DialogSession::runUntil([&] { return !session.workspace->revealed.empty(); }));
    EXPECT_EQ(session.workspace->revealed, std::vector<std::filesystem::path>{libraries.at(0)->url()});
    EXPECT_FALSE(window.isVisible());

    // A double-click opens a free library in Final Cut Pro.
    window.showDetachableWindow();
    QTest::mouseDClick(row, Qt::LeftButton, {}, QPoint(100, 25));
    ASSERT_TRUE(DialogSession::runUntil([&] { return !session.workspace->launches.empty(); }));
    ASSERT_EQ(session.workspace->launches.size(), 1u);
    EXPECT_EQ(session.workspace->launches.front().path, libraries.at(0)->url());
    EXPECT_FALSE(window.isVisible());

    // A library that has gone: the user is told, nothing opens, the popover stays.
    window.showDetachableWindow();
    std::filesystem::remove_all(libraries.at(1)->url());
    list->rows()[1]->cell()->fcpButton()->click();
    ASSERT_TRUE(DialogSession::runUntil([&] { return !session.alerts->warnings().empty(); }));
    EXPECT_EQ(session.alerts->warnings().size(), 1u);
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
    auto share = SimulatedShare::mount(served, mountPoint, {}, whyNot);
    if (!share)
        TOLVANE_SKIP() << whyNot;
    StandinProcess shareEditor, localEditor;
    // The share answers before the editors let go of what they hold on it.
    struct AnswersAtEnd {
        SimulatedShare& share;
        ~AnswersAtEnd() { share.answer(); }
    } answers{*share};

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

    QElapsedTimer sinceBeat;
    qint64 longestGap = 0;
    QTimer heartbeat;
    QObject::connect(&heartbeat, &QTimer::timeout, [&] {
        longestGap = std::max(longestGap, sinceBeat.restart());
    });
    sinceBeat.start();
    heartbeat.start(100);

    share->hang();
    localEditor.hold(local->url());
    const int withinATick = int(ObservedLibrary::kCheckInterval) + 2;
    EXPECT_TRUE(DialogSession::runUntil([&] { return state(2) == LibraryOpenState::Open; }, withinATick));
    EXPECT_TRUE(DialogSession::runUntil([&] { return !cell(0)->isAnswering() && !cell(1)->isAnswering(); },
                                        withinATick + int(QuerySlot::kNotAnsweringAfter)));
    EXPECT_EQ(state(0), LibraryOpenState::Open);
    EXPECT_TRUE(cell(2)->isAnswering());
    EXPECT_EQ(cell(0)->toolTip().toStdString(), Localized::format("list.notAnswering", {"Wedding"}));
    EXPECT_TRUE(cell(2)->toolTip().isEmpty());

    // The popover opens again with a fresh list that shows the same at once.
    window.closeDetachableWindow();
    list = showList();
    ASSERT_EQ(list->rows().size(), 3u);
    EXPECT_FALSE(cell(0)->isAnswering());
    EXPECT_EQ(state(0), LibraryOpenState::Open);
    EXPECT_EQ(state(2), LibraryOpenState::Open);
    EXPECT_TRUE(window.isVisible());
    DialogSession::runUntil([] { return false; }, 1);
    EXPECT_LT(longestGap, 1000) << "the main loop stalled";

    share->answer();
    EXPECT_TRUE(DialogSession::runUntil([&] { return cell(0)->isAnswering() && cell(1)->isAnswering(); },
                                        int(ObservedLibrary::kCheckInterval)));
    EXPECT_EQ(state(0), LibraryOpenState::Open);
    EXPECT_EQ(state(1), LibraryOpenState::Closed);
}
