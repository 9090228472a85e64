#pragma once

#include <QColor>
#include <QWidget>

#include <optional>

namespace tolvane {

// Read-only text in one of the interface's two styles: main (13 px, primary
// colour) or secondary (11 px, secondary colour). Always plain text, never
// markup; a line that does not fit is shortened with an ellipsis.
class Label : public QWidget {
public:
    enum class LineBreakMode { WordWrapping, Clipping, TruncatingHead, TruncatingMiddle, TruncatingTail };

    static constexpr int kMainFontSize = 13;
    static constexpr int kSecondaryFontSize = 11;
    // A wrapping label yields its width to its neighbours.
    static constexpr int kWrappingCompressionResistance = 20;
    static constexpr int kFittingCompressionResistance = 50;

    // The colour follows `isMain` here only; a wrapping label breaks at words.
    Label(const QString& text, bool isMain, bool multiline, QWidget* parent = nullptr);

    const QString& text() const { return text_; }
    void setText(const QString& text);
    bool isMain() const { return isMain_; }
    // Switches the font size; the colour stays as it was.
    void setIsMain(bool isMain);
    Qt::Alignment alignment() const { return alignment_; }
    void setAlignment(Qt::Alignment alignment);
    // None renders in black.
    void setTextColor(std::optional<QColor> color);
    LineBreakMode lineBreakMode() const { return lineBreakMode_; }
    // Renders again only when the mode really changes.
    void setLineBreakMode(LineBreakMode mode);
    // How hard the label holds its full width (0 to 1000). Up to the fitting
    // level the label does not widen its window at all; above it, it asks for
    // its full width and is shortened only where the window cannot give it.
    int horizontalCompressionResistance() const { return compressionResistance_; }
    void setHorizontalCompressionResistance(int priority);

    // Renders the label from its current properties.
    void setupTitle();

    // The text as drawn at the current width (shortened when it does not fit).
    QString displayedText() const;
    // The whole text while it is shown shortened, else nothing: the tooltip
    // a label without one of its own shows; otherwise its parent's shows.
    QString shortenedToolTip() const;
    QColor renderedColor() const { return renderedColor_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    int drawFlags() const;
    QString singleLine() const;

    QString text_;
    bool isMain_ = false;
    LineBreakMode prevLineBreakMode_ = LineBreakMode::TruncatingTail;
    LineBreakMode lineBreakMode_ = LineBreakMode::TruncatingTail;
    Qt::Alignment alignment_ = Qt::AlignLeft;
    std::optional<QColor> textColor_;
    int compressionResistance_ = 750;
    QColor renderedColor_ = Qt::black;
};

} // namespace tolvane
