#include "ui/AccessibleRoles.h"

#include "ui/FreeWatchRowView.h"
#include "ui/RecentTableRowView.h"
#include "ui/RowScrollView.h"
#include "ui/TrackingView.h"

#include <QAccessibleWidget>
#include <QCoreApplication>
#include <QKeyEvent>

#include <mutex>

namespace tolvane {

namespace {

// A button that screen readers can press.
class AccessibleArea : public QAccessibleWidget {
public:
    explicit AccessibleArea(QWidget* widget) : QAccessibleWidget(widget, QAccessible::Button) {}

    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& action) override
    {
        if (action == pressAction() && widget()->isEnabled()) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier);
            QCoreApplication::sendEvent(widget(), &press);
        }
    }
};

QAccessibleInterface* roleOf(const QString&, QObject* object)
{
    auto* widget = qobject_cast<QWidget*>(object);
    if (!widget)
        return nullptr;
    if (dynamic_cast<TrackingView*>(widget))
        return new AccessibleArea(widget);
    if (dynamic_cast<RecentTableRowView*>(widget) || dynamic_cast<FreeWatchRowView*>(widget))
        return new QAccessibleWidget(widget, QAccessible::ListItem);
    if (widget->objectName() == QLatin1String(RowScrollView::kTableName))
        return new QAccessibleWidget(widget, QAccessible::List);
    return nullptr;
}

} // namespace

void AccessibleRoles::install()
{
    static std::once_flag installed;
    std::call_once(installed, [] { QAccessible::installFactory(roleOf); });
}

} // namespace tolvane
