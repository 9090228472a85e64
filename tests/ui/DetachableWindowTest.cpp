/*
 * Tests the menu window that hangs under the tray icon with an arrow, stands free once dragged
 * away and slides back when dropped near its place. The fixture gives it a 300×362 content and an
 * icon at (490, 0, 20, 24), whose centre x is 500. dragBy sends real press, move and release
 * events to the toolbar, and settle waits out the attach animation. The tests follow the Hidden,
 * Attached and Detached states together with geometry, the arrow, the window's controls and the
 * icon's highlight. They also cover losing activation, resizing, a tray with no geometry, and how
 * the arrow is drawn and coloured.
 */
#include "ui/DetachableWindow.h"

#include "FixedStatusItem.h"
#include "UiSession.h"
#include "ui/ArrowWindow.h"
#include "ui/MenuWindow.h"
#include "ui/Palette.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace tolvane;
using namespace tolvane::test;

namespace {

using State = PopoverStateMachine::State;

// A fixed size hint makes the window size predictable: 300 wide and the toolbar height plus 362
// tall.
class Content : public ViewController {
public:
    QSize sizeHint() const override { return {300, 362}; }
};

class DetachableWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The arrow is expected to take this colour as its fill; the first test checks it.
        window.setBackgroundColor(Palette::windowBackground());
        window.setContentView(new Content);
    }

    // Drags the window by its toolbar, as the user would, and lets go.
    void dragBy(QPoint offset)
    {
        QWidget* handle = window.toolbar();
        // Ten pixels in from the toolbar's corner, so the press lands on the drag handle.
        const QPoint start(10, 10);
        const QPoint globalStart = handle->mapToGlobal(start);
        QTest::mousePress(handle, Qt::LeftButton, {}, start);
        // Four moves, each a quarter further along; the fourth lands exactly on `offset`, since
        // offset·4/4 is offset.
        for (int step = 1; step <= 4; ++step) {
            // Where the pointer is on the screen; the toolbar moves along with it.
            const QPoint global = globalStart + offset * step / 4;
            // The local point is mapped again on every step because the toolbar has moved with the
            // window; the left button stays held throughout.
            QMouseEvent move(QEvent::MouseMove, QPointF(handle->mapFromGlobal(global)), QPointF(global), Qt::NoButton,
                             Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(handle, &move);
        }
        // The release happens at the final global point, which is where attach or detach is
        // decided.
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(handle->mapFromGlobal(globalStart + offset)),
                            QPointF(globalStart + offset), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(handle, &release);
    }

    // The attach animation runs for real: wait for its end.
    bool settle()
    {
        // Gives up after 5 seconds if the geometry never reaches attachedFrame.
        return DialogSession::runUntil([&] { return window.geometry() == window.attachedFrame(); }, 5);
    }

    UiSession session;
    FixedStatusItem statusItem{QRect(490, 0, 20, 24)};
    MenuWindow window{&statusItem};
};

} // namespace

TEST_F(DetachableWindowTest, ShowsUnderTheIconWithItsArrowAndTogglesFromTheIcon)
{
    // Sized before it is shown: 300 wide, toolbar plus 362 tall.
    EXPECT_EQ(window.size(), QSize(300, MenuWindow::kToolbarHeight + 362));
    window.togglePopover();
    EXPECT_EQ(window.state(), State::Attached);
    EXPECT_TRUE(window.isVisible());
    // Centred on the icon: 500 − 300/2 = 350; its top is the icon's bottom at 24 plus 14 for the
    // arrow. A height of 400 also means kToolbarHeight is 38.
    EXPECT_EQ(window.geometry(), QRect(350, 24 + 14, 300, 400));
    EXPECT_TRUE(window.arrowWindow()->isVisible());
    // The 25-wide arrow starts at 488, around the icon's centre at 500, and spans y 26–40,
    // reaching into the window's top at 38.
    EXPECT_EQ(window.arrowWindow()->geometry(), QRect(488, 26, 25, 15));
    EXPECT_TRUE(window.arrowWindow()->pointsUp());
    EXPECT_EQ(window.arrowWindow()->fillColor(), Palette::windowBackground());
    EXPECT_TRUE(window.controlsHidden());
    EXPECT_FALSE(window.closeButton()->isVisible());
    EXPECT_TRUE(statusItem.highlighted);

    window.showDetachableWindow();  // again: placed again, still attached
    EXPECT_EQ(window.state(), State::Attached);

    // A second toggle hides the attached window and its arrow, and drops the icon's highlight.
    window.togglePopover();
    EXPECT_EQ(window.state(), State::Hidden);
    EXPECT_FALSE(window.isVisible());
    EXPECT_FALSE(window.arrowWindow()->isVisible());
    EXPECT_FALSE(statusItem.highlighted);
}

TEST_F(DetachableWindowTest, DraggedAwayItStandsFreeAndDroppedNearTheIconItSlidesBack)
{
    window.showDetachableWindow();
    // Kept so the window can be dragged back to it later.
    const QRect attached = window.geometry();

    // Far enough from the icon to detach; the window moves by exactly the drag, loses its arrow
    // and shows its close button.
    dragBy(QPoint(200, 150));
    EXPECT_EQ(window.state(), State::Detached);
    EXPECT_TRUE(window.isDetached());
    EXPECT_EQ(window.geometry(), attached.translated(200, 150));
    EXPECT_FALSE(window.arrowWindow()->isVisible());
    EXPECT_FALSE(window.controlsHidden());
    EXPECT_TRUE(window.closeButton()->isVisible());
    EXPECT_FALSE(statusItem.highlighted);

    // A detached window stays when the user turns elsewhere or another part closes popovers.
    window.closeIfAttached();
    EXPECT_TRUE(window.isVisible());
    // Pressing the icon brings it forward; it stays free.
    window.togglePopover();
    EXPECT_EQ(window.state(), State::Detached);
    EXPECT_TRUE(window.isVisible());

    // Back within the zone (20 below, 70 to the side of its place): it slides home.
    dragBy(attached.topLeft() + QPoint(70, 20) - window.pos());
    EXPECT_EQ(window.state(), State::Attached);
    EXPECT_TRUE(settle());
    EXPECT_TRUE(window.arrowWindow()->isVisible());
    EXPECT_TRUE(window.controlsHidden());
}

TEST_F(DetachableWindowTest, ClosingADetachedWindowMakesTheNextPressAttachIt)
{
    window.showDetachableWindow();
    dragBy(QPoint(0, 300));
    ASSERT_EQ(window.state(), State::Detached);
    // Closing a detached window returns it to Hidden, so the next toggle attaches it at
    // attachedFrame straight away.
    window.closeButton()->click();
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(window.state(), State::Hidden);

    window.togglePopover();
    EXPECT_EQ(window.state(), State::Attached);
    EXPECT_EQ(window.geometry(), window.attachedFrame());
}

TEST_F(DetachableWindowTest, AttachedWindowClosesWhenTheApplicationLosesActivation)
{
    window.showDetachableWindow();
    // Emitting the signal directly stands in for another application taking focus.
    Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationInactive);  // another application took the focus
    EXPECT_FALSE(window.isVisible());

    window.showDetachableWindow();
    // Dragged 300 down it detaches, and losing activation then leaves it shown.
    dragBy(QPoint(0, 300));
    Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationInactive);  // another application took the focus
    EXPECT_TRUE(window.isVisible()) << "a detached window stays";
}

TEST_F(DetachableWindowTest, ResizingKeepsAnAttachedWindowCentredWithItsTopInPlace)
{
    window.showDetachableWindow();
    const QRect before = window.geometry();
    // The size given is the content's; the window adds its toolbar and may animate, hence the
    // wait. Its top stays put and its centre stays at x 500.
    window.setSizeWithSize(QSize(500, 200));
    EXPECT_TRUE(DialogSession::runUntil(
        [&] { return window.size() == QSize(500, MenuWindow::kToolbarHeight + 200); }, 5));
    EXPECT_EQ(window.geometry().size(), QSize(500, MenuWindow::kToolbarHeight + 200));
    EXPECT_EQ(window.geometry().top(), before.top());
    EXPECT_EQ(window.x() + window.width() / 2, 500);

    // By hand, too.
    window.resize(360, 300);
    EXPECT_EQ(window.geometry().top(), before.top());
    EXPECT_EQ(window.x() + window.width() / 2, 500);
    EXPECT_EQ(window.arrowWindow()->x(), 488);
}

TEST_F(DetachableWindowTest, WithoutTrayGeometryThePointerStandsInForTheIcon)
{
    // An empty icon rectangle makes the window fall back to the last press point.
    statusItem.place = QRect();
    statusItem.pointer = QPoint(400, 5);  // on a panel above the available area
    window.showDetachableWindow();
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_EQ(window.x() + window.width() / 2, 400);
    // The top is the press point or the screen's available top, whichever is lower, plus 14: a
    // screen top of 0 gives 19, and a panel of 27 gives 41.
    EXPECT_EQ(window.geometry().top(), std::max(5, screen.top()) + 14);
}

TEST(DetachableWindowWithoutTray, IsAnOrdinaryWindowThatTheIconCannotReach)
{
    UiSession session;
    // With no status item the window is an ordinary free window: Detached, with no arrow, controls
    // shown, and still open after deactivation.
    MenuWindow window(nullptr);
    window.setContentView(new Content);
    window.showDetachableWindow();
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.state(), State::Detached);
    EXPECT_FALSE(window.arrowWindow()->isVisible());
    EXPECT_FALSE(window.controlsHidden());
    Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationInactive);  // another application took the focus
    EXPECT_TRUE(window.isVisible());
}

// Drawn at 2×, the arrow's slanted edges blend into the ground, and it takes
// the colour of the window edge it sits on: the toolbar's above, the list's below.
TEST(ArrowWindowTest, DrawnSmoothAtTwiceTheScaleInTheColourOfTheEdgeItTouches)
{
    const QColor toolbar = Palette::windowBackground();
    const QColor list = Palette::background();
    using Side = ArrowWindow::Side;
    // Below takes the toolbar's colour; Above and Right take the list's; an invalid list colour
    // falls back to the toolbar's.
    EXPECT_EQ(ArrowWindow::shownColor(Side::Below, toolbar, list), toolbar);
    EXPECT_EQ(ArrowWindow::shownColor(Side::Above, toolbar, list), list);
    EXPECT_EQ(ArrowWindow::shownColor(Side::Right, toolbar, list), list);
    EXPECT_EQ(ArrowWindow::shownColor(Side::Above, toolbar, QColor()), toolbar);

    const QSize size(25, 15);
    for (bool up : {true, false}) {
        SCOPED_TRACE(up ? "up" : "down");
        // An arrow pointing up sits on a window below it, hence Side::Below. At scale 2.0 the
        // 25×15 image becomes 50×30.
        const QImage image = ArrowWindow::image(size, 2.0, up ? Side::Below : Side::Above, list).convertToFormat(QImage::Format_ARGB32);
        ASSERT_EQ(image.size(), size * 2);
        // The base's middle is the colour itself; the corners beside the tip are empty.
        EXPECT_EQ(image.pixelColor(25, up ? 28 : 1), list);
        // Both corners on the tip's row must be fully transparent.
        EXPECT_EQ(qAlpha(image.pixel(0, up ? 0 : 29)), 0);
        EXPECT_EQ(qAlpha(image.pixel(49, up ? 0 : 29)), 0);
        // Each of the 30 rows crosses both slanted edges on partly covered pixels.
        int partial = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const int alpha = qAlpha(image.pixel(x, y));
                partial += alpha > 0 && alpha < 255;
            }
        }
        // At least two partly covered pixels per row over 28 rows; an arrow drawn without
        // smoothing would have none.
        EXPECT_GE(partial, 2 * 28) << "stair-stepped";
    }
}

TEST_F(DetachableWindowTest, TheArrowUnderAWindowTakesTheListsColour)
{
    window.showDetachableWindow();
    EXPECT_EQ(window.arrowWindow()->shownColor(), Palette::windowBackground());
    // Flipping the side changes the colour the arrow shows from the toolbar's to the list's.
    window.arrowWindow()->setSide(ArrowWindow::Side::Above);
    EXPECT_EQ(window.arrowWindow()->shownColor(), Palette::background());
}
