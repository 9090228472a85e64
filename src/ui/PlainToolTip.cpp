#include "ui/PlainToolTip.h"

#include <QTextDocument>
#include <QWidget>

namespace tolvane {

void PlainToolTip::set(QWidget* widget, const QString& text)
{
    widget->setToolTip(markup(text));
}

QString PlainToolTip::markup(const QString& text)
{
    if (text.isEmpty())
        return {};
    // Escaped and wrapped in a paragraph, so that Qt always reads it as
    // markup and finds nothing in it but the text.
    return Qt::convertFromPlainText(text, Qt::WhiteSpacePre);
}

} // namespace tolvane
