/*
 * Draws plain text in the main or the secondary style and reports sizes that let layouts wrap,
 * shorten, or keep the text whole. Each setter stores its property and calls setupTitle, which
 * sets the pixel font size, resolves the colour and the height-for-width flag, and asks for
 * relayout and repaint. At paint time, displayedText either keeps the raw text for wrapping, or
 * flattens it to one line and elides it to the current width according to the line break mode.
 * minimumSizeHint lets labels that elide or wrap shrink to a few characters. A shortened label
 * answers tooltip events with its whole text.
 */
#include "ui/Label.h"

#include "ui/Palette.h"

#include <QFontMetrics>
#include <QHelpEvent>
#include <QTextDocument>
#include <QToolTip>
#include <QPainter>

#include <cmath>

namespace tolvane {

namespace {

// The least a shortened line keeps: a few characters around the ellipsis.
constexpr int kShortestLineCharacters = 4;

// Only the three truncating modes map to a Qt elide mode. Wrapping and clipping return ElideNone,
// and callers tell those two apart by lineBreakMode_.
Qt::TextElideMode elideModeFor(Label::LineBreakMode mode)
{
    switch (mode) {
    case Label::LineBreakMode::TruncatingHead:
        return Qt::ElideLeft;
    case Label::LineBreakMode::TruncatingMiddle:
        return Qt::ElideMiddle;
    case Label::LineBreakMode::TruncatingTail:
        return Qt::ElideRight;
    case Label::LineBreakMode::WordWrapping:
    case Label::LineBreakMode::Clipping:
        break;
    }
    return Qt::ElideNone;
}

} // namespace

Label::Label(const QString& text, bool isMain, bool multiline, QWidget* parent) : QWidget(parent)
{
    // The two start equal, so setLineBreakMode compares against the mode actually in force.
    prevLineBreakMode_ = lineBreakMode_;
    text_ = text;
    isMain_ = isMain;
    setTextColor(isMain ? Palette::primaryText() : Palette::secondaryText());
    if (multiline) {
        setLineBreakMode(LineBreakMode::WordWrapping);
        // The wrapping level lies below the fitting level, so a multiline label's horizontal
        // policy becomes Ignored.
        setHorizontalCompressionResistance(kWrappingCompressionResistance);
    }
    setupTitle();
}

void Label::setText(const QString& text)
{
    text_ = text;
    setupTitle();
}

void Label::setIsMain(bool isMain)
{
    isMain_ = isMain;
    setupTitle();
}

void Label::setAlignment(Qt::Alignment alignment)
{
    alignment_ = alignment;
    setupTitle();
}

void Label::setTextColor(std::optional<QColor> color)
{
    textColor_ = color;
    setupTitle();
}

void Label::setLineBreakMode(LineBreakMode mode)
{
    lineBreakMode_ = mode;
    if (mode != prevLineBreakMode_)
        setupTitle();
    prevLineBreakMode_ = mode;
}

void Label::setHorizontalCompressionResistance(int priority)
{
    compressionResistance_ = priority;
    QSizePolicy policy = sizePolicy();
    // At or below the fitting level, layouts ignore the width hint and the label never widens its
    // window. For example, the wrapping level 20 gives Ignored, and the default 750 gives
    // Preferred.
    policy.setHorizontalPolicy(priority <= kFittingCompressionResistance ? QSizePolicy::Ignored : QSizePolicy::Preferred);
    setSizePolicy(policy);
}

void Label::setupTitle()
{
    QFont font = this->font();
    font.setPixelSize(isMain_ ? kMainFontSize : kSecondaryFontSize);
    setFont(font);
    // With no colour set, the label is drawn in black.
    renderedColor_ = textColor_.value_or(QColor(Qt::black));
    QSizePolicy policy = sizePolicy();
    // Only a wrapping label asks for its height to follow its width; the same test drives
    // hasHeightForWidth.
    policy.setHeightForWidth(lineBreakMode_ == LineBreakMode::WordWrapping);
    setSizePolicy(policy);
    updateGeometry();
    update();
}

QString Label::singleLine() const
{
    QString line = text_;
    // Every line or paragraph break becomes a space, so the single-line modes draw one line with
    // the same number of characters.
    for (QChar& character : line) {
        if (character == QChar::LineFeed || character == QChar::CarriageReturn || character == QChar::LineSeparator
            || character == QChar::ParagraphSeparator)
            character = QChar::Space;
    }
    return line;
}

int Label::drawFlags() const
{
    int flags = int(alignment_ & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter;
    if (lineBreakMode_ == LineBreakMode::WordWrapping)
        flags |= Qt::TextWordWrap;
    else
        flags |= Qt::TextSingleLine;
    return flags;
}

QString Label::displayedText() const
{
    if (lineBreakMode_ == LineBreakMode::WordWrapping)
        return text_;
    const auto mode = elideModeFor(lineBreakMode_);
    if (mode == Qt::ElideNone)
        return singleLine();
    // Elided against the widget's full width; for example, TruncatingMiddle keeps both ends of a
    // long path with an ellipsis between them.
    return fontMetrics().elidedText(singleLine(), mode, width());
}

QString Label::shortenedToolTip() const
{
    // Compares against the flattened text, so a label whose text was only flattened, and not
    // shortened, offers no tooltip of its own.
    if (lineBreakMode_ == LineBreakMode::WordWrapping || displayedText() == singleLine())
        return {};
    return text_;
}

bool Label::event(QEvent* event)
{
    // Only when no tooltip was set explicitly; an explicit tooltip goes through QWidget as usual.
    if (event->type() == QEvent::ToolTip && toolTip().isEmpty()) {
        const QString whole = shortenedToolTip();
        if (whole.isEmpty()) {
            // Not shortened: the tooltip of the row or area around it, if any.
            event->ignore();
            // Ignoring the event and returning false lets Qt pass it on to the parent, so the
            // surrounding row's tooltip shows.
            return false;
        }
        // WhiteSpacePre keeps the original text's line breaks and runs of spaces in the tooltip.
        QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), Qt::convertFromPlainText(whole, Qt::WhiteSpacePre),
                           this);
        return true;
    }
    return QWidget::event(event);
}

QSize Label::sizeHint() const
{
    const QFontMetrics metrics = fontMetrics();
    if (lineBreakMode_ == LineBreakMode::WordWrapping) {
        // Measured in an unbounded box, so only explicit line breaks wrap; the hint is the text's
        // widest natural line.
        const QRect bounds = metrics.boundingRect(QRect(0, 0, QWIDGETSIZE_MAX, QWIDGETSIZE_MAX), drawFlags(), text_);
        return {bounds.width() + 1, bounds.height()};
    }
    // One pixel beyond the measured advance, so that at exactly its hinted width the line is not
    // elided.
    return {int(std::ceil(metrics.horizontalAdvance(singleLine()))) + 1, metrics.height()};
}

QSize Label::minimumSizeHint() const
{
    const QSize full = sizeHint();
    // A clipping label cannot shorten, so its minimum is its full size.
    if (elideModeFor(lineBreakMode_) == Qt::ElideNone && lineBreakMode_ != LineBreakMode::WordWrapping)
        return full;
    // The width of four 'M's is the least a shortenable label gives up to, or its full width when
    // the text is narrower than that.
    const int shortest = fontMetrics().horizontalAdvance(QString(kShortestLineCharacters, QLatin1Char('M')));
    return {std::min(full.width(), shortest), fontMetrics().height()};
}

bool Label::hasHeightForWidth() const
{
    return lineBreakMode_ == LineBreakMode::WordWrapping;
}

int Label::heightForWidth(int width) const
{
    if (lineBreakMode_ != LineBreakMode::WordWrapping)
        return QWidget::heightForWidth(width);
    // The width is clamped to at least 1, so that a zero-width query still measures the text
    // instead of using an empty rectangle.
    return fontMetrics().boundingRect(QRect(0, 0, std::max(width, 1), QWIDGETSIZE_MAX), drawFlags(), text_).height();
}

void Label::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setPen(renderedColor_);
    painter.drawText(rect(), drawFlags(), displayedText());
}

} // namespace tolvane
