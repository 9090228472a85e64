/*
 * Drives the library dialog end to end through a DialogSession. Each test makes a library fixture,
 * has a StandinProcess hold it (or crash while holding it), opens it, and then reads the view's
 * lines, areas, images and notes, or clicks, hovers and types into it. Outcomes are read back from
 * the session's recorded workspace launches, alerts and controller, and from the shared deletion
 * watcher and free-notifier. PoolBlocker keeps every background thread busy so that a copy started
 * by a click stays queued until its scope ends, which lets a test see and cancel a copy in
 * progress; the fixture's TearDown waits for any copy still running. A few plain tests check the
 * pure helpers behind the dialog: held-since wording, window cascading, proportional row widths
 * and the window background.
 */
#include "base/BackgroundPool.h"
#include "files/LibraryDeletor.h"
#include "library/LibraryCopyJob.h"
#include "platform/HostName.h"
#include "platform/UserAccount.h"
#include "probe/FinalCut.h"
#include "probe/LibraryBundle.h"
#include "recents/LibraryFreeNotifier.h"
#include "support/Eventually.h"
#include "support/LibraryFixture.h"
#include "support/RecordingNotifications.h"
#include "support/StandinProcess.h"
#include "ui/DialogSession.h"
#include "ui/HeldSinceText.h"
#include "ui/BackgroundColor.h"
#include "ui/FocusRing.h"
#include "ui/HighlightingView.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/LibraryIconView.h"
#include "ui/LibraryWindow.h"
#include "ui/Palette.h"
#include "ui/ProportionalRowLayout.h"
#include "ui/WindowCascade.h"

#include <QDateTime>
#include <QEnterEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <latch>
#include <optional>
#include <thread>

// Readable failures.
void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace tolvane {
namespace {

namespace fs = std::filesystem;
using test::DialogSession;
using test::LibraryFixture;
using test::StandinProcess;

// Holds every thread of a small background pool that it installs, so that a
// copy asked for now starts only once the test lets it: the dialog can be
// driven while a copy is certainly under way, whatever the speed of the disk.
// A reading already on its way answers from the pool it was posted to; the
// size walk that follows is held.
class PoolBlocker {
public:
    // Every thread of the installed pool gets one blocking task, so this count must match the
    // thread count passed to the pool below, or some work would run unblocked.
    static constexpr unsigned kThreads = 2;

    PoolBlocker()
    {
        BackgroundPool::install(std::make_shared<BackgroundPool>(kThreads, kThreads));
        // The latch makes the constructor return only once every thread has taken a blocking task;
        // otherwise a later post could reach a still idle thread and run at once.
        std::latch started(kThreads);
        for (unsigned i = 0; i < kThreads; ++i) {
            // The threads still wake after the blocker is gone: they share the gate.
            BackgroundPool::shared().post([gate = gate_, &started] {
                started.count_down();
                // The predicate is rechecked under the mutex, so a release that happens before a
                // thread starts waiting is not missed, and spurious wake-ups go back to sleep.
                std::unique_lock lock(gate->mutex);
                gate->wake.wait(lock, [&] { return gate->released; });
            });
        }
        started.wait();
    }
    ~PoolBlocker()
    {
        // Release comes first: the blocked tasks still hold the pool's threads until the gate
        // opens, and the pool is uninstalled only after that.
        release();
        BackgroundPool::install(nullptr);
    }
    PoolBlocker(const PoolBlocker&) = delete;
    PoolBlocker& operator=(const PoolBlocker&) = delete;

    // Safe to call more than once; the destructor calls it again after an early release, and
    // setting the flag twice changes nothing.
    void release()
    {
        // The flag is set under the same mutex the waiters use, so no waiter can check it and then
        // sleep past the notification.
        std::lock_guard lock(gate_->mutex);
        gate_->released = true;
        gate_->wake.notify_all();
    }

private:
    struct Gate {
        std::mutex mutex;
        std::condition_variable wake;
        bool released = false;
    };
    // Shared with the posted tasks, so the gate outlives the blocker for as long as any task still
    // refers to it.
    std::shared_ptr<Gate> gate_ = std::make_shared<Gate>();
};

// Sends the enter or leave event straight to the widget instead of moving the pointer, so hover
// styling can be checked on the offscreen platform; the point lies just inside the widget's
// corner.
void hover(QWidget* area, bool in)
{
    if (in) {
        QEnterEvent event(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
        QApplication::sendEvent(area, &event);
    } else {
        QEvent event(QEvent::Leave);
        QApplication::sendEvent(area, &event);
    }
}

void click(QWidget* area)
{
    // Clicks the widget's centre, so a click lands inside the area whatever size the layout gave
    // it.
    QTest::mouseClick(area, Qt::LeftButton, {}, QPoint(area->width() / 2, area->height() / 2));
}

void heldSince(const fs::path& library, const QDateTime& time)
{
    // Dates the owner files that a holder leaves beside the library, in whole seconds since the
    // epoch; that time is what the dialog reports as "since".
    StandinProcess::dateOwnerFiles(library, time.toSecsSinceEpoch());
}

// A day that is never today, and how the dialog words it.
const QDateTime kTaken(QDate(2026, 3, 14), QTime(16, 9));
QString takenText()
{
    // The current locale's short date, which is the form HeldSinceText gives for any day other
    // than the current one.
    return QLocale().toString(kTaken.date(), QLocale::ShortFormat);
}

std::vector<QString> texts(const std::vector<Label*>& labels)
{
    // Keeps the labels' order, so comparing the result with a vector checks the lines in the order
    // the dialog shows them.
    std::vector<QString> result;
    for (auto* label : labels)
        result.push_back(label->text());
    return result;
}

class LibraryDialogTest : public ::testing::Test {
protected:
    // Waits for background copies so that none from this test is still writing when the session
    // and its folders are torn down.
    void TearDown() override { waitUntilNoCopyRuns(); }

    LibraryFixture library(const std::string& name)
    {
        // Every library lives in the session's Projects folder; the Closed case expects that
        // folder's path, with a trailing slash, as its second line.
        return LibraryFixture::typical(session.xdg.root() / "Projects" / (name + ".fcpbundle"));
    }

    std::shared_ptr<LibraryDocument> openHeld(const std::string& name, const StandinProcess::Owner& owner = {},
                                              const std::function<void()>& whileReading = {})
    {
        auto package = library(name);
        // The holder takes the library before it is opened, so the session finds it in use and
        // shows the dialog rather than opening it directly.
        holder.hold(package.path(), owner);
        return session.open(package.path(), whileReading);
    }

    // A library whose holder went away without closing it: its state is uncertain.
    LibraryFixture badlyClosed(const std::string& name, const StandinProcess::Owner& owner = {})
    {
        auto package = library(name);
        // The local process holds the library and then crashes, leaving owner files with no live
        // holder; that leftover is what the dialog reports as uncertain.
        StandinProcess crashing;
        crashing.hold(package.path(), owner);
        crashing.crash();
        return package;
    }

    void waitUntilNoCopyRuns() { ASSERT_TRUE(session.runUntilNoCopyRuns()); }

    // Visible relative to its own window, so a note can be checked whether or not the window
    // itself is on screen yet.
    static bool shows(QWidget* widget) { return widget->isVisibleTo(widget->window()); }

    DialogSession session;
    StandinProcess holder;
};

TEST_F(LibraryDialogTest, EachStateHasItsLinesAndAreasInTheirRatios)
{
    struct Case {
        const char* name;
        LibraryOpenState state;
        std::vector<QString> lines;
        std::vector<double> ratios;
    };
    // The uncertain library is prepared before the loop because its holder must already be gone
    // when it is opened.
    auto uncertain = badlyClosed("Uncertain", {.user = "marc", .host = "studio"});
    heldSince(uncertain.path(), kTaken);
    auto closed = library("Closed");

    // Each case's ratios list the bottom areas' widths relative to Cancel, in the order Cancel,
    // Open Original if present, then Open Copy.
    const Case cases[] = {
        {"Held", LibraryOpenState::Open,
         {QStringLiteral("“Held” is already open."), QStringLiteral("It is in use by jane on edit-3 since %1.").arg(takenText())},
         {1, 2}},
        {"Uncertain", LibraryOpenState::Unsure,
         {QStringLiteral("“Uncertain” seems to be open."), QStringLiteral("It was last used by marc on studio, open since %1.").arg(takenText()),
          QStringLiteral("It may not have been closed properly.")},
         {1, 1.5, 1.5}},
        {"Closed", LibraryOpenState::Closed,
         {QStringLiteral("Closed"), QString::fromStdString((session.xdg.root() / "Projects").string() + "/")}, {1, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::shared_ptr<LibraryDocument> document;
        if (c.state == LibraryOpenState::Open) {
            auto package = library(c.name);
            holder.hold(package.path(), {.user = "jane", .host = "edit-3"});
            heldSince(package.path(), kTaken);
            document = session.open(package.path());
        } else if (c.state == LibraryOpenState::Unsure) {
            document = session.open(uncertain.path());
        } else {
            // The Alt key is held only for this open and released right after, so it cannot affect
            // any later open.
            session.altKeyDown = true;
            document = session.open(closed.path());
            session.altKeyDown = false;
        }
        auto* view = DialogSession::viewOf(document);
        ASSERT_TRUE(view);
        ASSERT_TRUE(DialogSession::runUntil([&] { return view->window()->isVisible(); }));
        EXPECT_EQ(view->window()->windowTitle(), QString::fromUtf8(c.name));
        EXPECT_EQ(texts(view->infoLines()), c.lines);
        EXPECT_EQ(view->infoIconView()->openState(), c.state);
        // Only a closed library lowers its icon, by 6; both held states keep it at the top.
        EXPECT_EQ(view->infoIconView()->offsetFromTop(), c.state == LibraryOpenState::Closed ? 6 : 0);

        // Cancel comes first and Open Copy last; only the uncertain state adds the Open Original
        // area between them.
        std::vector<QWidget*> areas{view->cancelView()};
        if (c.state == LibraryOpenState::Unsure)
            areas.push_back(view->openOriginalView());
        areas.push_back(view->openCopyView());
        EXPECT_EQ(view->bottomView()->layout()->count(), int(areas.size()));
        // Cancel's width is the unit; for the Held case a 301-pixel row with one hairline of 1
        // gives 100 and 200, a ratio of exactly 2.
        const double unit = areas[0]->width();
        for (std::size_t i = 0; i < areas.size(); ++i) {
            // The tolerance of 1.5 pixels, divided by the unit, allows for each width having been
            // rounded to a whole pixel.
            EXPECT_NEAR(areas[i]->width() / unit, c.ratios[i], 1.5 / unit) << "area " << i;
            EXPECT_EQ(areas[i]->height(), areas[0]->height());
            if (i > 0) {
                // Each area begins one hairline after the previous one ends, so the separators
                // between areas are exactly the hairline wide.
                EXPECT_EQ(areas[i]->x(), areas[i - 1]->geometry().right() + 1 + Palette::hairline);
            }
        }
        // The last area reaches the row's right edge, so rounding leaves no gap at the end.
        EXPECT_EQ(areas.back()->geometry().right(), view->bottomView()->width() - 1);
        // Each case closes its document so its window does not stay behind and affect the next
        // case.
        document->close();
    }
}

TEST_F(LibraryDialogTest, UnknownHoldersShowAsQuestionMarksAndNamesStayPlainText)
{
    // The name carries markup on purpose; the expected line shows it literally, so labels must
    // treat names as plain text. With no owner files, user and host both read as a question mark.
    auto document = openHeld("<b>Cut<i> & more", {.files = StandinProcess::OwnerFiles::None});
    auto* view = DialogSession::viewOf(document);
    ASSERT_TRUE(view);
    EXPECT_EQ(texts(view->infoLines()), (std::vector<QString>{QStringLiteral("“<b>Cut<i> & more” is already open."),
                                                              QStringLiteral("It is in use by ? on ?.")}));

    // A name that is not UTF-8 shows its readable part, with a stand-in for the rest.
    StandinProcess otherHolder;
    auto package = library("Cut \xff");
    otherHolder.hold(package.path());
    auto* odd = DialogSession::viewOf(session.open(package.path()));
    ASSERT_TRUE(odd);
    EXPECT_EQ(odd->window()->windowTitle(), QStringLiteral("Cut \uFFFD"));
}

TEST_F(LibraryDialogTest, TheHolderIsToldApartAndTheEditorHereBringsItsLibraryForward)
{
    struct Case {
        const char* name;
        StandinProcess::Owner owner;
        bool listedByTheEditorHere;
        std::vector<QString> lines;
        bool bringsForward;
    };
    // The current account's name; a holder with this user counts as the user themselves, on this
    // machine or another.
    const std::string me = UserAccount::name();
    const QString since = takenText();
    const Case cases[] = {
        {"Someone", {.user = "jane", .host = "edit-bay-3"}, false,
         {QStringLiteral("“Someone” is already open."), QStringLiteral("It is in use by jane on edit-bay-3 since %1.").arg(since)},
         false},
        {"Elsewhere", {.user = me, .host = "edit-2", .files = StandinProcess::OwnerFiles::Text}, false,
         {QStringLiteral("You have “Elsewhere” open on edit-2."),
          QStringLiteral("Open there since %1. Close it there, or work on a copy here.").arg(since)},
         false},
        {"Here", {.user = me, .host = HostName::current()}, false,
         {QStringLiteral("“Here” is open in Final Cut Pro on this computer."),
          QStringLiteral("Open here since %1. It needs no copy.").arg(since)},
         true},
        // Only the editor's own list of open libraries tells; nothing says since when.
        {"Listed", {.files = StandinProcess::OwnerFiles::None}, true,
         {QStringLiteral("“Listed” is open in Final Cut Pro on this computer."),
          QStringLiteral("It needs no copy: it is open here.")},
         true},
        // The list outlived a crash of the editor here; the owner files name the colleague's machine.
        {"Stale", {.user = "jane", .host = "edit-bay-3"}, true,
         {QStringLiteral("“Stale” is already open."), QStringLiteral("It is in use by jane on edit-bay-3 since %1.").arg(since)},
         false},
        {"Nobody", {.files = StandinProcess::OwnerFiles::None}, false,
         {QStringLiteral("“Nobody” is already open."), QStringLiteral("It is in use by ? on ?.")}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto package = library(c.name);
        StandinProcess standin;
        if (c.listedByTheEditorHere)
            standin.setConfigHome(session.xdg.configHome());
        standin.hold(package.path(), c.owner);
        heldSince(package.path(), kTaken);
        std::optional<PoolBlocker> pool;  // no size walk: the sizes below are the only ones
        // The blocker is installed while the library is being read, so the reading finishes but
        // the size walk that follows waits, and the size stays unknown until set below.
        auto document = session.open(package.path(), [&] { pool.emplace(); });
        auto* view = DialogSession::viewOf(document);
        ASSERT_TRUE(view);
        EXPECT_EQ(texts(view->infoLines()), c.lines);
        EXPECT_EQ(view->bringsForward(), c.bringsForward);
        ASSERT_TRUE(DialogSession::runUntil([&] { return view->window()->isVisible(); }));
        // Open Copy is twice as wide as Cancel in every case, whether its caption offers a copy or
        // bringing the library forward.
        EXPECT_NEAR(view->openCopyView()->width() / double(view->cancelView()->width()), 2.0, 0.05);

        // Label has no meta-object of its own, so it is told apart by its C++ type.
        const auto children = view->openCopyView()->findChildren<QWidget*>();
        const auto caption = c.bringsForward ? QStringLiteral("Show It in Final Cut Pro") : QStringLiteral("Open a Temporary Copy");
        EXPECT_TRUE(std::any_of(children.begin(), children.end(), [&](QWidget* child) {
            auto* label = dynamic_cast<Label*>(child);
            return label && label->text() == caption;
        }));
        // Only the cases that bring the library forward go on to check the hand-over; the others
        // close and move on.
        if (!c.bringsForward) {
            document->close();
            continue;
        }
        // Nothing is copied, so no size matters.
        document->size() = LibraryViewController::kBigLibraryThreshold + 1;
        QCoreApplication::processEvents();
        // Even a big library shows no size note when it is brought forward, because no copy will
        // be made.
        EXPECT_TRUE(view->isBig());
        EXPECT_FALSE(shows(view->isBigInfoView()));
        EXPECT_TRUE(shows(view->isSmallInfoTextField()));
        EXPECT_EQ(view->isSmallInfoTextField()->text(), QStringLiteral("Final Cut Pro comes to the front with it."));
        // No copy: the library itself goes to the editor, as a free one would.
        EXPECT_FALSE(view->openCopyCopyView());
        hover(view->openCopyView(), true);
        EXPECT_EQ(view->openCopyArrowView()->imageName(), "open-in-on");
        // The blocker must go before the click, since the hand-over's check runs on the background
        // pool and would otherwise never finish.
        pool.reset();  // the hand-over checks the library in the background
        click(view->openCopyView());
        ASSERT_TRUE(DialogSession::runUntil([&] { return document->isClosed(); }));
        ASSERT_EQ(session.workspace->launches.size(), 1u);
        EXPECT_EQ(session.workspace->launches[0].path, package.path());
        EXPECT_EQ(session.workspace->launches[0].bundleIdentifier, FinalCut::fcpBundleIdentifier);
        // Cleared so the next case's launch count starts at zero.
        session.workspace->launches.clear();
    }
}

TEST(HeldSinceTextTest, TodayIsATimeOfDayAndAnyOtherDayADate)
{
    // A fixed locale makes the wording predictable; the 12-hour form is only checked to contain
    // the time, not matched exactly.
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const auto at = [](int day, int hour, int minute) {
        const QDateTime time(QDate(2026, 3, day), QTime(hour, minute));
        return LibraryHolder::Time(std::chrono::milliseconds(time.toMSecsSinceEpoch()));
    };
    EXPECT_TRUE(HeldSinceText::text(at(14, 14, 9), at(14, 23, 59), english).contains(QStringLiteral("2:09")));
    // The C locale writes the time in 24-hour form, so a same-day hold reads as a bare time of
    // day.
    EXPECT_EQ(HeldSinceText::text(at(14, 14, 9), at(14, 23, 59), QLocale::c()), QStringLiteral("14:09"));
    // Two minutes apart but on different days: the previous day's hold is shown as a short date,
    // not a time.
    EXPECT_EQ(HeldSinceText::text(at(13, 23, 59), at(14, 0, 1), english), QStringLiteral("3/13/26"));
    EXPECT_EQ(HeldSinceText::text(at(13, 23, 59), at(14, 0, 1), QLocale(QLocale::German, QLocale::Germany)),
              QStringLiteral("13.03.26"));
}

TEST_F(LibraryDialogTest, TheBigLibraryNoteFollowsTheSizeAsItIsCountedButNotDuringACopy)
{
    std::optional<PoolBlocker> pool;  // the size walk waits: the sizes below are the only ones
    auto document = openHeld("Feature", {}, [&] { pool.emplace(); });
    auto* view = DialogSession::viewOf(document);
    ASSERT_TRUE(view);
    // Processing events lets the view take in each size change before the notes are checked.
    auto settle = [] { QCoreApplication::processEvents(); };
    auto notes = [&] { return std::pair(shows(view->isBigInfoView()), shows(view->isSmallInfoTextField())); };

    settle();
    EXPECT_EQ(notes(), std::pair(false, true)) << "not known yet counts as small";
    // Exactly the threshold is still small: being big needs a size strictly above it, as the next
    // step shows.
    document->size() = LibraryViewController::kBigLibraryThreshold;
    settle();
    EXPECT_FALSE(view->isBig());
    EXPECT_EQ(notes(), std::pair(false, true));
    document->size() = LibraryViewController::kBigLibraryThreshold + 1;
    settle();
    EXPECT_TRUE(view->isBig());
    EXPECT_EQ(notes(), std::pair(true, false));
    // The size is written with one decimal place in a unit chosen by magnitude.
    EXPECT_EQ(view->isBigInfoTextField()->text(), QStringLiteral("This library takes 109.1 MB."));

    document->size() = 0;
    settle();
    // With the pool free, the copy starts at once and is still running when checked.
    click(view->openCopyView());
    EXPECT_TRUE(view->isCopying());
    // Five billion bytes is reported below as 5.0 GB, so the unit steps by thousands.
    document->size() = 5'000'000'000;
    settle();
    EXPECT_TRUE(view->isBig());
    // Size changes during a copy still update the big flag, but neither note shows while progress
    // is displayed.
    EXPECT_EQ(notes(), std::pair(false, false)) << "the copy's progress stands in the notes' place";
    EXPECT_TRUE(shows(view->progressView()));

    click(view->cancelView());
    // After cancelling, the big note returns with the size counted during the copy.
    EXPECT_EQ(notes(), std::pair(true, false));
    EXPECT_EQ(view->isBigInfoTextField()->text(), QStringLiteral("This library takes 5.0 GB."));
}

TEST_F(LibraryDialogTest, CancelDuringACopyStopsItAndASecondCancelCloses)
{
    auto document = openHeld("Wedding");
    auto* view = DialogSession::viewOf(document);
    ASSERT_TRUE(view);
    const auto copies = session.xdg.root() / "home" / "Videos" / LibraryCopyJob::copyFolderName();
    {
        // The blocked pool keeps the copy from doing any work, so the second click and the cancel
        // meet a copy that is certainly still running.
        PoolBlocker pool;
        click(view->openCopyView());
        ASSERT_TRUE(view->isCopying());
        // Kept so that its disposal can be checked after the view has dropped its own reference.
        const auto copy = view->copyDisposable();
        click(view->openCopyView());
        EXPECT_TRUE(view->isCopying());
        EXPECT_FALSE(copy->isDisposed()) << "the second click starts nothing and ends nothing";

        click(view->cancelView());
        EXPECT_FALSE(view->isCopying());
        EXPECT_TRUE(copy->isDisposed());
        // Cancelling drops the view's handle to the copy, so a new copy can start later.
        EXPECT_FALSE(view->copyDisposable());
        EXPECT_FALSE(shows(view->progressView()));
        EXPECT_TRUE(shows(view->isSmallInfoTextField()));
        EXPECT_FALSE(document->isClosed());
    }
    // The blocker has just been released, letting the cancelled job unwind and remove what it made
    // before the folder is checked.
    waitUntilNoCopyRuns();
    EXPECT_TRUE(!fs::exists(copies) || fs::is_empty(copies)) << "nothing of the cancelled copy is left";
    EXPECT_TRUE(session.workspace->launches.empty());

    // With no copy running, Cancel closes the dialog, and the controller no longer lists the
    // document.
    click(view->cancelView());
    EXPECT_TRUE(document->isClosed());
    EXPECT_TRUE(session.controller.documents().empty());
}

// The keyboard reaches every area and the link; Escape does what Cancel does.
TEST_F(LibraryDialogTest, TabReachesEveryAreaReturnPressesItAndEscapeCancelsLikeTheCancelArea)
{
    // An uncertain library is used so that all three bottom areas are present for the Tab order.
    auto document = session.open(badlyClosed("Uncertain").path());
    auto* view = DialogSession::viewOf(document);
    ASSERT_TRUE(view);
    QWidget* window = view->window();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));

    // Tab runs through the link and the three areas, and round again; Shift+Tab back.
    const std::vector<QWidget*> order{view->notifyWhenFreeLink(), view->cancelView(), view->openOriginalView(),
                                      view->openCopyView()};
    // Focus starts on the last area so that the first Tab wraps round to the link and the loop
    // checks the whole cycle.
    order.back()->setFocus(Qt::TabFocusReason);
    for (QWidget* next : order) {
        // The link's label takes a Tab of its own to leave its link.
        QWidget* from = QApplication::focusWidget();
        QTest::keyClick(from, Qt::Key_Tab);
        // A second Tab is sent only when the first left focus on the link's label.
        if (from == view->notifyWhenFreeLink() && QApplication::focusWidget() == from)
            QTest::keyClick(from, Qt::Key_Tab);
        ASSERT_EQ(QApplication::focusWidget(), next)
            << QApplication::focusWidget()->metaObject()->className() << " "
            << QApplication::focusWidget()->accessibleName().toStdString() << " "
            << QApplication::focusWidget()->objectName().toStdString();
        EXPECT_TRUE(FocusRing::isShown(next));
    }
    // Shift+Tab goes back one step, and the focus ring leaves the area focus came from.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), view->openOriginalView());
    EXPECT_FALSE(FocusRing::isShown(view->openCopyView()));

    {
        // With the pool blocked, the copy started by Return is still running when Escape arrives.
        PoolBlocker pool;
        // Return on the copy area starts the copy; Escape cancels it and the dialog stays.
        view->openCopyView()->setFocus(Qt::TabFocusReason);
        QTest::keyClick(view->openCopyView(), Qt::Key_Return);
        ASSERT_TRUE(view->isCopying());
        const auto copy = view->copyDisposable();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        EXPECT_FALSE(view->isCopying());
        EXPECT_TRUE(copy->isDisposed());
        EXPECT_FALSE(document->isClosed());
    }
    waitUntilNoCopyRuns();
    // A second Escape, from anywhere in the window, closes it as Cancel does.
    QTest::keyClick(window, Qt::Key_Escape);
    EXPECT_TRUE(document->isClosed());
    EXPECT_TRUE(session.workspace->launches.empty());
}

TEST_F(LibraryDialogTest, ACopyIsMadeOpenedWatchedAndTheDialogCloses)
{
    auto document = openHeld("Wedding");
    auto* view = DialogSession::viewOf(document);
    ASSERT_TRUE(view);
    // Guarded, so it becomes null once the window is deleted, which the last check waits for.
    QPointer<QWidget> window = view->window();
    hover(view->openCopyView(), true);
    // Hovering the copy area lights both of its images.
    EXPECT_EQ(view->openCopyCopyView()->imageName(), "copie-on");
    EXPECT_EQ(view->openCopyArrowView()->imageName(), "open-in-on");
    click(view->openCopyView());
    ASSERT_TRUE(DialogSession::runUntil([&] { return document->isClosed(); }));
    ASSERT_EQ(session.workspace->launches.size(), 1u);
    const auto copy = session.workspace->launches[0].path;
    EXPECT_EQ(session.workspace->launches[0].bundleIdentifier, FinalCut::fcpBundleIdentifier);
    // The launched path is the new copy: it carries the copy marker that the original lacks.
    EXPECT_TRUE(LibraryBundle::libraryHasTLVNMarker(copy));
    // The copy job closes the document and only then watches the copy, on its own thread.
    EXPECT_TRUE(test::eventually([] { return LibraryDeletor::shared().observerCount() == 1u; }))
        << "the copy is watched for deletion";
    ASSERT_TRUE(DialogSession::runUntil([&] { return !window; })) << "the window goes with its document";
}

TEST_F(LibraryDialogTest, ClosingTheWindowLetsARunningCopyFinishAndBeHandedOver)
{
    auto document = openHeld("Wedding");
    auto* view = DialogSession::viewOf(document);
    ASSERT_TRUE(view);
    {
        PoolBlocker pool;
        click(view->openCopyView());
        // The copy is queued behind the blocked pool, so the window closes while the copy has not
        // yet run.
        view->window()->close();
        EXPECT_TRUE(document->isClosed());
    }
    waitUntilNoCopyRuns();
    // Once the pool is released the copy completes and is launched even though its dialog is gone.
    ASSERT_TRUE(DialogSession::runUntil([&] { return !session.workspace->launches.empty(); }));
    EXPECT_TRUE(LibraryBundle::libraryHasTLVNMarker(session.workspace->launches[0].path));
}

TEST_F(LibraryDialogTest, AFailedCopyShowsTheMessageInRedUntilTheNextTry)
{
    auto document = openHeld("Wedding");
    auto* view = DialogSession::viewOf(document);
    ASSERT_TRUE(view);
    // The folder for copies would have to be made inside a file.
    const auto blocker = session.xdg.root() / "blocker";
    // A regular file named blocker sits where the copies folder's parent would have to be a
    // directory, so making that folder fails.
    std::FILE* file = std::fopen(blocker.c_str(), "w");
    std::fclose(file);
    session.chooseDestination("custom", (blocker / "copies").string());

    click(view->openCopyView());
    ASSERT_TRUE(DialogSession::runUntil([&] { return !view->isCopying(); }));
    EXPECT_TRUE(shows(view->copyFailedView()));
    // Only the red channel is checked for being full.
    EXPECT_EQ(view->copyFailedView()->renderedColor().red(), 0xFF);
    EXPECT_FALSE(shows(view->progressView()));
    EXPECT_FALSE(document->isClosed());

    // Another try hides the old message while it runs.
    {
        PoolBlocker pool;
        // The destination is set back to the original, so this try could succeed; the blocked pool
        // and the cancel keep it from running.
        session.chooseDestination("original");
        click(view->openCopyView());
        EXPECT_FALSE(shows(view->copyFailedView()));
        click(view->cancelView());
    }
}

TEST_F(LibraryDialogTest, ALibraryThatHasGoneIsReportedAndTheDialogStays)
{
    auto package = badlyClosed("Vanishing");
    auto document = session.open(package.path());
    auto* view = DialogSession::viewOf(document);
    ASSERT_TRUE(view);
    // The library is moved away after opening, so both the copy and opening the original find
    // nothing at the recorded path.
    fs::rename(package.path(), session.xdg.root() / "elsewhere.fcpbundle");

    click(view->openCopyView());
    ASSERT_TRUE(DialogSession::runUntil([&] { return !view->isCopying(); }));
    click(view->openOriginalView());
    // One warning from the failed copy and one from the failed open; neither closes the dialog.
    ASSERT_TRUE(DialogSession::runUntil([&] { return session.alerts->warnings().size() == 2u; }));
    EXPECT_FALSE(document->isClosed());
    EXPECT_TRUE(view->window()->isVisible());
    EXPECT_TRUE(shows(view->isSmallInfoTextField()));
    EXPECT_TRUE(session.workspace->launches.empty());
}

TEST_F(LibraryDialogTest, TryingTheLibraryHandsItOverAndCloses)
{
    auto package = badlyClosed("Uncertain");
    auto document = session.open(package.path());
    auto* view = DialogSession::viewOf(document);
    ASSERT_TRUE(view);
    // The arrow image follows hover: on while inside, off again after leaving.
    hover(view->openOriginalView(), true);
    EXPECT_EQ(view->openOriginalArrowView()->imageName(), "open-in-on");
    hover(view->openOriginalView(), false);
    EXPECT_EQ(view->openOriginalArrowView()->imageName(), "open-in-off");
    click(view->openOriginalView());
    ASSERT_TRUE(DialogSession::runUntil([&] { return document->isClosed(); }));
    ASSERT_EQ(session.workspace->launches.size(), 1u);
    // Trying the library launches the original at its own path; no copy is made.
    EXPECT_EQ(session.workspace->launches[0].path, package.path());
}

TEST_F(LibraryDialogTest, NotifyMeWhenFreeClosesTheDialogAndOpenFromTheNoticeHandsTheLibraryOver)
{
    auto notifications = std::make_shared<test::RecordingNotifications>();
    // A recorder replaces the shared notifications, so notices can be read and answered without
    // the system.
    Notifications::setShared(notifications);
    auto document = openHeld("Held");
    auto* view = DialogSession::viewOf(document);
    ASSERT_TRUE(view);
    ASSERT_TRUE(shows(view->notifyWhenFreeLink()));
    EXPECT_TRUE(view->notifyWhenFreeLink()->text().contains(QStringLiteral("Notify me when it is free")));

    // The signal is emitted directly, as if the link had been clicked.
    Q_EMIT view->notifyWhenFreeLink()->linkActivated(QStringLiteral("notify"));
    ASSERT_TRUE(DialogSession::runUntil([&] { return document->isClosed(); }));
    // Read after the close, since the document still knows its path.
    const fs::path library = document->fileURL();
    EXPECT_EQ(LibraryFreeNotifier::shared().libraries(), std::vector{library});
    EXPECT_TRUE(session.workspace->launches.empty());

    // When the holder lets go, the notifier sees the library free and posts a notice naming it.
    holder.release();
    ASSERT_TRUE(DialogSession::runUntil([&] { return !notifications->notices().empty(); }));
    EXPECT_TRUE(notifications->notices()[0].title.find("Held") != std::string::npos);
    // Answering with the open action launches the library and leaves nothing pending.
    notifications->answer(0, LibraryFreeNotifier::kOpenAction);
    ASSERT_TRUE(DialogSession::runUntil([&] { return !session.workspace->launches.empty(); }));
    EXPECT_EQ(session.workspace->launches[0].path, library);
    EXPECT_EQ(LibraryFreeNotifier::shared().pendingCount(), 0u);
    // Reset so later tests do not post to this recorder.
    Notifications::setShared(nullptr);
}

TEST_F(LibraryDialogTest, DialogsCascadeFromTheCentreOfTheScreen)
{
    // Clearing the shared cascade point makes the first dialog open centred, whatever earlier
    // tests placed.
    LibraryWindowController::cascadePoint.reset();
    auto first = openHeld("First");
    StandinProcess secondHolder;
    auto package = library("Second");
    secondHolder.hold(package.path());
    auto second = session.open(package.path());
    auto* one = DialogSession::viewOf(first)->window();
    auto* two = DialogSession::viewOf(second)->window();
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // Centred to within the frame the platform adds once the window is shown.
    EXPECT_LE((one->frameGeometry().center() - screen.center()).manhattanLength(), 6);
    // The second dialog steps down and right from the first by one cascade step on each axis.
    EXPECT_EQ(two->pos(), one->pos() + QPoint(WindowCascade::kStep, WindowCascade::kStep));
}

TEST(WindowCascadeTest, StartsCentredStepsOnAndStartsAgainAtTheCornerWhenOffScreen)
{
    const QRect screen(0, 0, 1000, 800);
    const QRect frame(0, 0, 300, 200);
    auto first = WindowCascade::place(frame, std::nullopt, screen);
    // A 300 by 200 frame centred on a 1000 by 800 screen has its top left at 350, 300.
    EXPECT_EQ(first.topLeft, QPoint(350, 300));
    // The next position is one step further on each axis; here 372 minus 350 gives a step of 22.
    EXPECT_EQ(first.next, QPoint(372, 322));
    auto second = WindowCascade::place(frame, first.next, screen);
    EXPECT_EQ(second.topLeft, first.next);
    auto offScreen = WindowCascade::place(frame, QPoint(900, 700), screen);
    // A frame at 900, 700 would run past the screen's right and bottom, so placement starts again
    // at the screen's corner.
    EXPECT_EQ(offScreen.topLeft, QPoint(0, 0));
}

TEST(ProportionalRowLayoutTest, WidthsKeepTheirRatiosAndFillTheRow)
{
    // One gap of 1 leaves 300 pixels for 3 parts, so a part is 100 and the widths are 100 and 200.
    EXPECT_EQ(ProportionalRowLayout::widthsFor({1, 2}, 301, 1), (std::vector<int>{100, 200}));
    // Two gaps leave 400 for 4 parts: 100, 150 and 150.
    EXPECT_EQ(ProportionalRowLayout::widthsFor({1, 1.5, 1.5}, 402, 1), (std::vector<int>{100, 150, 150}));
    // 99 pixels over 3 parts gives 33 a part; widths are rounded down, so 33 and 66.
    EXPECT_EQ(ProportionalRowLayout::widthsFor({1, 2}, 100, 1), (std::vector<int>{33, 66}));
    // The most demanding item sets the unit: here the second needs 250 of 2 parts.
    EXPECT_EQ(ProportionalRowLayout::widthNeeded({1, 2}, {90, 250}, 1), 376);
    // Units needed are 120, about 67 and about 67, so the unit is 120: four parts give 480, plus
    // two gaps, 482.
    EXPECT_EQ(ProportionalRowLayout::widthNeeded({1, 1.5, 1.5}, {120, 100, 100}, 1), 482);
}

} // namespace
} // namespace tolvane

namespace tolvane {

TEST(LibraryWindowTest, TheBackgroundIsLighterWhileTheWindowIsActive)
{
    // The window is built around a bare widget as its content.
    LibraryWindow window(new QWidget);
    QWidget other;
    window.show();
    other.show();
    // The offscreen platform activates windows only when told to directly.
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(window.isActiveWindow());
    // The active window uses the window background colour; once another window is active it falls
    // back to the plain background.
    EXPECT_EQ(backgroundColor(&window), Palette::windowBackground());
    QApplication::setActiveWindow(&other);
    ASSERT_FALSE(window.isActiveWindow());
    EXPECT_EQ(backgroundColor(&window), Palette::background());
}

} // namespace tolvane
