#include "ui/FreeWatchListView.h"

#include "FixedStatusItem.h"
#include "UiSession.h"
#include "recents/LibraryFreeNotifier.h"
#include "support/LibraryFixture.h"
#include "support/RecordingNotifications.h"
#include "support/StandinProcess.h"
#include "ui/FreeWatchRowView.h"
#include "ui/ImageButton.h"
#include "ui/Label.h"
#include "ui/MenuViewController.h"
#include "ui/MenuWindow.h"

#include <QScrollArea>
#include <QTest>

#include <QTextDocument>

#include <gtest/gtest.h>

using namespace tolvane;
using namespace tolvane::test;
namespace fs = std::filesystem;

namespace {

// The popover with the recent list, over a notifier of the test's own that
// watches real libraries held by the editor's stand-in.
class FreeWatchListViewTest : public ::testing::Test {
protected:
    // Notices are recorded for each test and the shared object is cleared afterwards.
    void SetUp() override { Notifications::setShared(notifications); }
    void TearDown() override { Notifications::setShared(nullptr); }

    std::vector<fs::path> heldLibraries(const std::vector<std::string>& names)
    {
        std::vector<fs::path> packages;
        for (const auto& name : names)
            packages.push_back(LibraryFixture::typical(session.xdg.root() / "Projects" / (name + ".fcpbundle")).path());
        // A single holder takes every package; releasing it frees them all together.
        holder.hold(packages);
        return packages;
    }

    MenuViewController* showList()
    {
        auto* list = new MenuViewController(libraries, notifier);
        window.setContentView(list);
        window.showDetachableWindow();
        return list;
    }

    static std::vector<fs::path> shownLibraries(const MenuViewController* list)
    {
        std::vector<fs::path> shown;
        for (const FreeWatchRowView* row : list->freeWatchList()->rows())
            shown.push_back(row->library());
        return shown;
    }

    // The recent list keeps its four-row area; the window adds the section's height.
    static bool sized(const MenuViewController* list, std::size_t watches)
    {
        const int section = FreeWatchListView::sectionHeight(watches);
        // The recent area keeps a height of 200 and the window adds the section: two watches give
        // 200 + 26 + 2·28 = 282. The section shows only when something is watched.
        return list->scrollView()->height() == 200 && list->height() == 200 + section
               && list->freeWatchList()->isVisible() == (watches > 0);
    }

    UiSession session;
    std::shared_ptr<RecordingNotifications> notifications = std::make_shared<RecordingNotifications>();
    StandinProcess holder;
    LibraryFreeNotifier notifier;
    ObservableArray<std::shared_ptr<ObservedLibrary>> libraries;
    FixedStatusItem statusItem;
    MenuWindow window{&statusItem};
};

} // namespace

TEST_F(FreeWatchListViewTest, WatchesStartedWhileTheListShowsGetRowsThatTheirStopButtonsTakeAway)
{
    // The long name forces the second row to elide.
    const auto held = heldLibraries({"Wedding", "Client Review – Second Cut With Music, Colour Grade and the Final Mix"});
    const fs::path& wedding = held[0];
    const fs::path& longName = held[1];
    auto* list = showList();
    ASSERT_TRUE(DialogSession::runUntil([&] { return sized(list, 0); }, 5)) << list->height();

    notifier.watch(wedding);
    notifier.watch(longName);
    // Rows appear as soon as the watches start, in the order they began.
    EXPECT_EQ(shownLibraries(list), (std::vector{wedding, longName}));
    ASSERT_TRUE(DialogSession::runUntil([&] { return sized(list, 2); }, 5)) << list->height();
    EXPECT_EQ(list->freeWatchList()->captionTextField()->text(), QStringLiteral("Waiting until free"));
    const FreeWatchRowView* first = list->freeWatchList()->rows()[0];
    EXPECT_EQ(first->nameTextField()->text(), QStringLiteral("Wedding"));
    // The path as plain text, whatever it holds.
    auto plain = [](const fs::path& path) { return Qt::convertFromPlainText(QString::fromStdString(path.string()), Qt::WhiteSpacePre); };
    EXPECT_EQ(first->toolTip(), plain(wedding));
    const FreeWatchRowView* second = list->freeWatchList()->rows()[1];
    // An ellipsis (U+2026) at the end means the name was cut to fit.
    EXPECT_TRUE(second->nameTextField()->displayedText().endsWith(QChar(0x2026)))
        << second->nameTextField()->displayedText().toStdString();
    EXPECT_EQ(second->toolTip(), plain(longName));

    list->freeWatchList()->rows()[0]->stopButton()->click();
    EXPECT_EQ(notifier.libraries(), std::vector{longName});
    // The stopped library leaves the notifier; the remaining watch is the single pending one.
    EXPECT_EQ(notifier.pendingCount(), 1u);
    EXPECT_EQ(shownLibraries(list), std::vector{longName});
    ASSERT_TRUE(DialogSession::runUntil([&] { return sized(list, 1); }, 5)) << list->height();

    list->freeWatchList()->rows()[0]->stopButton()->click();
    EXPECT_EQ(notifier.pendingCount(), 0u);
    EXPECT_TRUE(DialogSession::runUntil([&] { return sized(list, 0); }, 5)) << list->height();
    // Stopping a watch by hand posts no notice.
    EXPECT_TRUE(notifications->notices().empty());
}

TEST_F(FreeWatchListViewTest, ALibraryTheEditorLetsGoLeavesTheListWhileItsNoticeAwaitsTheUser)
{
    const auto wedding = heldLibraries({"Wedding"})[0];
    notifier.watch(wedding);
    auto* list = showList();
    EXPECT_EQ(shownLibraries(list), std::vector{wedding});
    ASSERT_TRUE(DialogSession::runUntil([&] { return sized(list, 1); }, 5)) << list->height();

    // A double-click shows it in the file manager, as the recent rows do.
    QTest::mouseDClick(list->freeWatchList()->rows()[0], Qt::LeftButton, {}, QPoint(40, 14));
    EXPECT_EQ(session.workspace->revealed, std::vector{wedding});
    EXPECT_FALSE(window.isVisible());

    window.showDetachableWindow();
    // The editor lets go, so the library is free: its row goes, and a notice is posted and stays
    // pending.
    holder.release();
    ASSERT_TRUE(DialogSession::runUntil([&] { return list->freeWatchList()->rows().empty(); }));
    EXPECT_EQ(notifications->notices().size(), 1u);
    EXPECT_EQ(notifier.pendingCount(), 1u) << "the notice still awaits the user";
    EXPECT_TRUE(DialogSession::runUntil([&] { return sized(list, 0); }, 5)) << list->height();
    // Answering the first notice ends the last pending item.
    notifications->answer(0, "");
    EXPECT_EQ(notifier.pendingCount(), 0u);
}

TEST(FreeWatchListViewHeight, NothingWithoutWatchesThenTheCaptionAndAtMostFourRows)
{
    struct Case {
        std::size_t watches;
        int height;
    };
    // Caption 26 plus 28 per row, capped at four rows: nine watches give 26 + 4·28 = 138, and none
    // gives 0.
    for (const Case& c : {Case{0, 0}, Case{1, 26 + 28}, Case{4, 26 + 4 * 28}, Case{9, 26 + 4 * 28}})
        EXPECT_EQ(FreeWatchListView::sectionHeight(c.watches), c.height) << c.watches;
}
