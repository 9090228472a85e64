#pragma once

#include <QTextDocument>
#include <QWidget>

namespace tolvane::test {

// What a person reads in a widget's tooltip: Qt shows it as rich text when it
// looks like markup (an image then shows as U+FFFC), else as it is.
inline QString shownToolTip(const QWidget* widget)
{
    const QString tip = widget->toolTip();
    if (!Qt::mightBeRichText(tip))
        return tip;
    QTextDocument document;
    document.setHtml(tip);
    return document.toPlainText();
}

} // namespace tolvane::test
