#include "ui/PopoverGeometry.h"
#include "ui/RecentListMetrics.h"

#include <gtest/gtest.h>

using namespace tolvane;

namespace {

using Side = PopoverGeometry::Side;

const QRectF kScreen(0, 0, 1280, 800);
const QRectF kBelowTopPanel(0, 24, 1280, 776);
// An icon of 20 × 20 whose bottom edge is at y = 200, centred at x = 500.
const QRectF kIcon(490, 180, 20, 20);

} // namespace

TEST(PopoverGeometry, AttachedWindowAndArrowHangCentredUnderTheIcon)
{
    const auto placement = PopoverGeometry::attachedPlacement(kIcon, {300, 400}, kScreen);
    EXPECT_EQ(placement.side, Side::Below);
    EXPECT_EQ(placement.frame, QRectF(350, 214, 300, 400));
    EXPECT_EQ(placement.arrow, QRectF(487.5, 202, 25, 15));
    EXPECT_DOUBLE_EQ(placement.frame.center().x(), kIcon.center().x());
    EXPECT_DOUBLE_EQ(placement.arrow.center().x(), kIcon.center().x());

    // Without a screen to keep inside, the same numbers.
    EXPECT_EQ(PopoverGeometry::attachedPlacement(kIcon, {300, 400}, QRectF()).frame, placement.frame);
}

TEST(PopoverGeometry, AttachZoneLimitsAreInclusive)
{
    const auto attached = PopoverGeometry::attachedPlacement(kIcon, {300, 400}, kScreen);
    // Where the window's top edge would be less the arrow height (y grows
    // downwards), measured from the icon's bottom edge.
    auto frameAt = [](double topLessArrowFromIcon, double centreOffset) {
        return QRectF(500 + centreOffset - 150, 200 + topLessArrowFromIcon + 15, 300, 400);
    };
    struct Case {
        double vertical, horizontal;
        bool inZone;
    };
    for (const Case& c : {Case{0, 0, true}, Case{22.5, 0, true}, Case{-22.5, 0, true}, Case{0, 80, true},
                          Case{0, -80, true}, Case{22.5, 80, true}, Case{22.6, 0, false},
                          Case{-22.6, 0, false}, Case{0, 80.1, false}, Case{0, -80.1, false}}) {
        EXPECT_EQ(PopoverGeometry::isInAttachZone(frameAt(c.vertical, c.horizontal), attached), c.inZone)
            << c.vertical << ", " << c.horizontal;
    }
    EXPECT_TRUE(PopoverGeometry::isInAttachZone(attached.frame, attached));
}

TEST(PopoverGeometry, BottomPanelOpensTheWindowAboveTheIconWithTheArrowPointingDown)
{
    const QRectF icon(490, 780, 20, 20);  // a 24-high panel at the bottom
    const QRectF available(0, 0, 1280, 776);
    const auto placement = PopoverGeometry::attachedPlacement(icon, {300, 400}, available);
    EXPECT_EQ(placement.side, Side::Above);
    EXPECT_EQ(placement.frame, QRectF(350, 780 - 14 - 400, 300, 400));
    // Mirrors the top case: the arrow overlaps the window's bottom edge by 3
    // and its tip stops 2 short of the icon.
    EXPECT_EQ(placement.arrow, QRectF(487.5, placement.frame.bottom() - 3, 25, 15));
    EXPECT_DOUBLE_EQ(placement.arrow.bottom(), icon.top() - 2);

    EXPECT_TRUE(PopoverGeometry::isInAttachZone(placement.frame.translated(0, 22.5 - 1), placement));
    EXPECT_FALSE(PopoverGeometry::isInAttachZone(placement.frame.translated(0, 22.6 - 1), placement));
}

TEST(PopoverGeometry, ClampedIntoTheAvailableAreaWithTheArrowStillOnTheIcon)
{
    // trayer puts its icon at the right end of a 1280-wide screen.
    const QRectF icon(1247, 2, 20, 20);
    const auto placement = PopoverGeometry::attachedPlacement(icon, {300, 400}, kBelowTopPanel);
    EXPECT_EQ(placement.frame, QRectF(980, 36, 300, 400));
    EXPECT_DOUBLE_EQ(placement.arrow.center().x(), icon.center().x());
    EXPECT_DOUBLE_EQ(placement.arrow.top(), 36 - 12);

    // At the very corner the arrow stays on the window's edge.
    const auto corner = PopoverGeometry::attachedPlacement(QRectF(1275, 2, 10, 20), {300, 400}, kBelowTopPanel);
    EXPECT_DOUBLE_EQ(corner.arrow.right(), corner.frame.right());

    // A left-hand tray, and a window taller than the screen: the top stays visible.
    const auto left = PopoverGeometry::attachedPlacement(QRectF(2, 2, 20, 20), {300, 900}, kBelowTopPanel);
    EXPECT_EQ(left.frame.topLeft(), QPointF(0, 24));

    // The zone is measured from the clamped frame, not from the icon.
    EXPECT_TRUE(PopoverGeometry::isInAttachZone(placement.frame.translated(-80, 22.5 + 1), placement));
    EXPECT_FALSE(PopoverGeometry::isInAttachZone(placement.frame.translated(-80.1, 0), placement));
}

TEST(PopoverGeometry, PointerStandsInForAnIconWithoutGeometry)
{
    // On a top panel, outside the available area: the window opens under the panel.
    const auto top = PopoverGeometry::anchorForPointer({700, 10}, kBelowTopPanel);
    EXPECT_EQ(top, QRectF(700, 10, 0, 14));
    const auto placement = PopoverGeometry::attachedPlacement(top, {300, 400}, kBelowTopPanel);
    EXPECT_EQ(placement.frame, QRectF(550, 24 + 14, 300, 400));
    EXPECT_DOUBLE_EQ(placement.arrow.center().x(), 700);

    // On a bottom panel: above it.
    const QRectF aboveBottomPanel(0, 0, 1280, 776);
    const auto bottom = PopoverGeometry::anchorForPointer({700, 790}, aboveBottomPanel);
    EXPECT_EQ(bottom, QRectF(700, 776, 0, 14));
    EXPECT_EQ(PopoverGeometry::attachedPlacement(bottom, {300, 400}, aboveBottomPanel).frame.bottom(), 776 - 14);

    // Inside the area (a panel that reserves no space): at the pointer itself.
    EXPECT_EQ(PopoverGeometry::anchorForPointer({700, 100}, kScreen), QRectF(700, 100, 0, 0));
}

TEST(PopoverGeometry, VerticalPanelsOpenTheWindowBesideThemWithTheArrowOnItsSide)
{
    // A 40-wide panel on the left or right of a 1280 × 800 screen; the icon,
    // or the click a host reports, at several heights.
    const QRectF rightOfLeftPanel(40, 0, 1240, 800);
    const QRectF leftOfRightPanel(0, 0, 1240, 800);
    struct Case {
        const char* what;
        QRectF anchor;
        QRectF available;
        Side side;
        QRectF frame;
        QRectF arrow;
    };
    const Case cases[] = {
        {"left panel, icon", QRectF(10, 390, 20, 20), rightOfLeftPanel, Side::Right, QRectF(44, 200, 300, 400),
         QRectF(32, 387.5, 15, 25)},
        {"left panel, click", PopoverGeometry::anchorForPointer({20, 400}, rightOfLeftPanel), rightOfLeftPanel,
         Side::Right, QRectF(54, 200, 300, 400), QRectF(42, 387.5, 15, 25)},
        {"left panel, icon at the top", QRectF(10, 5, 20, 20), rightOfLeftPanel, Side::Right,
         QRectF(44, 0, 300, 400), QRectF(32, 2.5, 15, 25)},
        {"left panel, icon at the very bottom", QRectF(10, 790, 20, 10), rightOfLeftPanel, Side::Right,
         QRectF(44, 400, 300, 400), QRectF(32, 775, 15, 25)},
        {"right panel, icon", QRectF(1250, 390, 20, 20), leftOfRightPanel, Side::Left, QRectF(936, 200, 300, 400),
         QRectF(1233, 387.5, 15, 25)},
        {"right panel, click", PopoverGeometry::anchorForPointer({1260, 100}, leftOfRightPanel), leftOfRightPanel,
         Side::Left, QRectF(926, 0, 300, 400), QRectF(1223, 87.5, 15, 25)},
    };
    for (const Case& c : cases) {
        const auto placement = PopoverGeometry::attachedPlacement(c.anchor, {300, 400}, c.available);
        EXPECT_EQ(placement.side, c.side) << c.what;
        EXPECT_EQ(placement.frame, c.frame) << c.what;
        EXPECT_EQ(placement.arrow, c.arrow) << c.what;
        EXPECT_TRUE(c.available.contains(placement.frame)) << c.what;
        EXPECT_TRUE(PopoverGeometry::isInAttachZone(placement.frame, placement)) << c.what;
    }

    // The zone runs across the panel for a window beside it.
    const auto beside = PopoverGeometry::attachedPlacement(QRectF(10, 390, 20, 20), {300, 400}, rightOfLeftPanel);
    EXPECT_TRUE(PopoverGeometry::isInAttachZone(beside.frame.translated(22.5 + 1, 80), beside));
    EXPECT_FALSE(PopoverGeometry::isInAttachZone(beside.frame.translated(22.6 + 1, 0), beside));
    EXPECT_FALSE(PopoverGeometry::isInAttachZone(beside.frame.translated(0, 80.1), beside));
}

TEST(PopoverGeometry, WithoutAnyAnchorTheWindowStandsInTheMiddleOfTheScreen)
{
    EXPECT_EQ(PopoverGeometry::centredIn(kBelowTopPanel, {300, 400}), QRectF(490, 212, 300, 400));
    // Larger than the area: its top-left corner stays visible.
    EXPECT_EQ(PopoverGeometry::centredIn(kBelowTopPanel, {300, 900}).topLeft(), QPointF(490, 24));
}

TEST(RecentListMetrics, WindowHeightFollowsTheRowCountWithinFourToTenRows)
{
    struct Case {
        std::size_t rows;
        double height;
    };
    for (const Case& c : {Case{0, 200}, Case{4, 200}, Case{7, 350}, Case{10, 500}, Case{25, 500}})
        EXPECT_EQ(RecentListMetrics::windowHeight(c.rows), c.height) << c.rows;
}
