/*
 * Exercises the shared controls: colours built from packed RGB values, a widget's optional
 * background colour, Label styling, eliding and wrapping, TrackingView's press and hover signals,
 * and HighlightingView's resting, hovered and disabled looks. The enter and leave helpers deliver
 * hover events straight to a widget with QApplication::sendEvent, so no real pointer is needed.
 * Within each test the steps build on one another: later expectations depend on the hover, style
 * or enabled state that earlier steps left behind.
 */
#include "ui/BackgroundColor.h"
#include "ui/ColorWithRgb.h"
#include "ui/HighlightingView.h"
#include "ui/Label.h"
#include "ui/Palette.h"
#include "ui/TrackingView.h"

#include <QApplication>
#include <QEnterEvent>
#include <QHBoxLayout>
#include <QTest>

#include <gtest/gtest.h>

using namespace tolvane;

namespace {

void enter(QWidget* widget)
{
    // Local, window and screen positions are all (1, 1); the checks below only look at whether an
    // enter arrived.
    QEnterEvent event(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
    QApplication::sendEvent(widget, &event);
}

void leave(QWidget* widget)
{
    QEvent event(QEvent::Leave);
    QApplication::sendEvent(widget, &event);
}

// A window that would start a move when a press reaches it.
class PressCountingWindow : public QWidget {
public:
    int presses = 0;

protected:
    // Qt passes a press the child ignores on to its parent, so this count rises only when the view
    // lets a press through.
    void mousePressEvent(QMouseEvent*) override { ++presses; }
};

} // namespace

TEST(SharedControlsTest, ColoursComeFromPackedValues)
{
    // The packed value reads as 0xRRGGBB: 0x5B red, 0x5A green, 0xEA blue.
    EXPECT_EQ(colorWithRgb(0x5B5AEA).rgb(), qRgb(0x5B, 0x5A, 0xEA));
    // The second argument is the alpha; it is compared with a tolerance because QColor keeps alpha
    // in integer steps.
    EXPECT_NEAR(colorWithRgb(0x202020, 0.5).alphaF(), 0.5, 1e-3);
    // Equal addresses show that accent() hands back one shared object rather than a new colour on
    // each call.
    EXPECT_EQ(&Palette::accent(), &Palette::accent()) << "made once and shared";
}

TEST(SharedControlsTest, BackgroundColourIsNoneUntilGivenAndCanBeCleared)
{
    QWidget widget;
    EXPECT_EQ(backgroundColor(&widget), std::nullopt);
    setBackgroundColor(&widget, Palette::accent());
    EXPECT_EQ(backgroundColor(&widget), Palette::accent());
    // Passing nullopt clears the colour, so the getter reports none again rather than a default.
    setBackgroundColor(&widget, std::nullopt);
    EXPECT_EQ(backgroundColor(&widget), std::nullopt);
}

TEST(SharedControlsTest, LabelStylesColoursAndPlainText)
{
    Label main(QStringLiteral("Main"), true, false);
    Label secondary(QStringLiteral("Secondary"), false, false);
    // The second constructor argument picks the main style: the primary text colour and the main
    // font size.
    EXPECT_EQ(main.renderedColor(), Palette::primaryText());
    EXPECT_EQ(main.font().pixelSize(), Label::kMainFontSize);
    EXPECT_EQ(secondary.renderedColor(), Palette::secondaryText());
    EXPECT_EQ(secondary.font().pixelSize(), Label::kSecondaryFontSize);

    // Switching the style later changes the size, not the colour.
    secondary.setIsMain(true);
    EXPECT_EQ(secondary.font().pixelSize(), Label::kMainFontSize);
    // The colour was chosen at construction; setIsMain afterwards only resizes the font.
    EXPECT_EQ(secondary.renderedColor(), Palette::secondaryText());

    main.setTextColor(std::nullopt);
    // With no text colour set, the label draws in black.
    EXPECT_EQ(main.renderedColor(), QColor(Qt::black));

    // Markup and line breaks are text like any other; a long line is shortened.
    const QString markup = QStringLiteral("<b>x</b>\nname");
    Label shown(markup, true, false);
    shown.resize(shown.sizeHint());
    // The newline becomes a space, and the markup stays as literal characters.
    EXPECT_EQ(shown.displayedText(), QStringLiteral("<b>x</b> name"));
    EXPECT_TRUE(shown.shortenedToolTip().isEmpty()) << "whole: the tooltip around it shows";
    // Half the needed width forces eliding.
    shown.resize(shown.sizeHint().width() / 2, shown.height());
    EXPECT_EQ(shown.shortenedToolTip(), markup) << "shortened: the whole text is the tooltip";
    EXPECT_TRUE(shown.displayedText().startsWith(QStringLiteral("<b>")));
    // By default the tail is cut and the text ends with U+2026.
    EXPECT_TRUE(shown.displayedText().endsWith(QChar(0x2026)));
    shown.setLineBreakMode(Label::LineBreakMode::TruncatingMiddle);
    // Middle truncation keeps the end of the text, so "name" still ends in "me".
    EXPECT_TRUE(shown.displayedText().endsWith(QStringLiteral("me")));
}

TEST(SharedControlsTest, AMultilineLabelWrapsAtWordsAndGivesWayToItsNeighbours)
{
    QWidget row;
    auto* layout = new QHBoxLayout(&row);
    auto* caption = new Label(QStringLiteral("A caption that sets the width"), true, false);
    // The third argument, true here, makes this label multiline.
    auto* tip = new Label(QStringLiteral("A long tip that should wrap at word boundaries rather than widen the row"),
                          false, true);
    layout->addWidget(caption);
    layout->addWidget(tip);
    EXPECT_EQ(tip->lineBreakMode(), Label::LineBreakMode::WordWrapping);
    EXPECT_EQ(tip->horizontalCompressionResistance(), Label::kWrappingCompressionResistance);
    // An Ignored horizontal policy lets the layout give the tip less than its hint.
    EXPECT_EQ(tip->sizePolicy().horizontalPolicy(), QSizePolicy::Ignored);
    // The row ends narrower than both hints added together, so the tip gave way rather than
    // widening the row.
    EXPECT_LT(row.sizeHint().width(), caption->sizeHint().width() + tip->sizeHint().width());
    EXPECT_GT(tip->heightForWidth(60), tip->heightForWidth(600)) << "narrower means more lines";
}

TEST(SharedControlsTest, TrackingViewKeepsPressesAndReportsHover)
{
    PressCountingWindow window;
    auto* view = new TrackingView(&window);
    view->setGeometry(10, 10, 50, 50);
    window.resize(100, 100);

    std::vector<TrackingView*> pressed;
    std::vector<bool> hovers;
    // Each press appends the view that reported it; the subscription stays live until
    // presses.dispose() at the end.
    auto presses = view->mouseDownSubject().signal().observeValues([&](TrackingView* const& v) { pressed.push_back(v); });

    QTest::mousePress(view, Qt::LeftButton);
    EXPECT_EQ(pressed, std::vector<TrackingView*>{view});
    EXPECT_EQ(window.presses, 0) << "the press never reaches the window";

    // While inactive, the view reports neither presses nor hover, yet it still keeps presses from
    // reaching the window.
    view->setActive(false);
    QTest::mousePress(view, Qt::LeftButton);
    enter(view);
    EXPECT_EQ(pressed.size(), 1u);
    EXPECT_EQ(window.presses, 0) << "an inactive view still swallows presses";

    view->setActive(true);
    enter(view);
    // A late subscriber hears the last hover state at once.
    auto hover = view->mouseEnteredSubject().signal().observeValues([&](const bool& in) { hovers.push_back(in); });
    // The subscription came after the enter, so true arrives at once as the replayed last state.
    EXPECT_EQ(hovers, std::vector<bool>{true});
    leave(view);
    EXPECT_EQ(hovers, (std::vector<bool>{true, false}));
    presses.dispose();
    hover.dispose();
}

TEST(SharedControlsTest, HighlightingViewLooks)
{
    HighlightingView area;
    area.resize(120, 80);
    area.show();
    // A snapshot of the bar colour, the content colour and whether the veil shows.
    auto look = [&] {
        return std::tuple(backgroundColor(area.barView()), backgroundColor(area.contentView()),
                          area.disabledView()->isVisible());
    };
    using Look = std::tuple<std::optional<QColor>, std::optional<QColor>, bool>;
    const Look resting{Palette::background(), Palette::background(), false};
    const Look hovered{Palette::accent(), Palette::hoverBackground(), false};
    const Look disabled{Palette::background(), Palette::background(), true};

    EXPECT_EQ(look(), resting);
    enter(&area);
    EXPECT_EQ(look(), hovered);
    area.setDisabled(true);
    EXPECT_EQ(look(), disabled);
    // Disabling also makes the area report itself inactive.
    EXPECT_FALSE(area.active());
    // The veil covers the content, not the bar.
    EXPECT_EQ(area.disabledView()->geometry(), area.contentView()->geometry());
    // The bar is one hairline tall.
    EXPECT_EQ(area.barView()->height(), Palette::hairline);

    // The pointer leaves while disabled: not reported, so re-enabling shows
    // the last state received, until the next enter or exit.
    leave(&area);
    // The leave sent while disabled was dropped, so the hovered look returns until the next real
    // leave.
    area.setDisabled(false);
    EXPECT_EQ(look(), hovered);
    EXPECT_TRUE(area.active());
    leave(&area);
    EXPECT_EQ(look(), resting);
}
