/*
 * Builds a borderless scroll area around one table widget whose vertical layout holds the rows
 * with no margins or spacing. The viewport and table share the list background. setListName only
 * names the table for screen readers.
 */
#include "ui/RowScrollView.h"

#include "ui/AccessibleRoles.h"
#include "ui/BackgroundColor.h"
#include "ui/Palette.h"

#include <QVBoxLayout>

namespace tolvane {

RowScrollView::RowScrollView(QWidget* parent) : QScrollArea(parent), table_(new QWidget), rowLayout_(new QVBoxLayout(table_))
{
    AccessibleRoles::install();
    table_->setObjectName(QLatin1String(kTableName));
    setBackgroundColor(table_, Palette::background());
    rowLayout_->setContentsMargins(0, 0, 0, 0);
    rowLayout_->setSpacing(0);
    rowLayout_->addStretch(1);

    setFrameShape(QFrame::NoFrame);
    // Tab goes to the rows, not to the area that scrolls them.
    setFocusPolicy(Qt::NoFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // A resizable widget keeps the table as wide as the viewport, so with the horizontal bar off
    // rows never run past the right edge.
    setWidgetResizable(true);
    setWidget(table_);
    setBackgroundColor(viewport(), Palette::background());
}

void RowScrollView::setListName(const QString& name)
{
    table_->setAccessibleName(name);
}

} // namespace tolvane
