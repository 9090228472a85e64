/*
 * Registers one accessibility factory with Qt that maps the application's own widget classes to
 * screen-reader roles. Qt consults roleOf for each object that needs an accessible interface, and
 * a null result leaves that object to Qt's own factories. TrackingView widgets become pressable
 * buttons, RecentTableRowView and FreeWatchRowView rows become list items, the widget named with
 * RowScrollView::kTableName becomes a list, and labels whose links Tab reaches become links.
 */
#include "ui/AccessibleRoles.h"

#include "ui/FreeWatchRowView.h"
#include "ui/RecentTableRowView.h"
#include "ui/RowScrollView.h"
#include "ui/TrackingView.h"

#include <QAccessibleWidget>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QRegularExpression>

#include <mutex>

namespace tolvane {

namespace {

// A button that screen readers can press.
class AccessibleArea : public QAccessibleWidget {
public:
    // A press is sent as a Space key press, so the widget's own key handling decides what pressing
    // it does.
    explicit AccessibleArea(QWidget* widget) : QAccessibleWidget(widget, QAccessible::Button) {}

    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& action) override
    {
        // A disabled widget ignores the press, and any other action name does nothing.
        if (action == pressAction() && widget()->isEnabled()) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier);
            QCoreApplication::sendEvent(widget(), &press);
        }
    }
};

// A label that holds one link, which Tab reaches: a link that screen readers can follow.
class AccessibleLink : public QAccessibleWidget {
public:
    explicit AccessibleLink(QLabel* label) : QAccessibleWidget(label, QAccessible::Link) {}

    QStringList actionNames() const override { return {pressAction(), setFocusAction()}; }
    void doAction(const QString& action) override
    {
        // roleOf builds this interface only for a QLabel, so the cast holds.
        auto* label = static_cast<QLabel*>(widget());
        // Set focus, any other action, and a press on a disabled label all go to the base class.
        if (action != pressAction() || !label->isEnabled()) {
            QAccessibleWidget::doAction(action);
            return;
        }
        // Takes the first href attribute in the label's text, so href="help" emits
        // linkActivated("help"); a label with no href emits nothing.
        static const QRegularExpression href(QStringLiteral("href=\"([^\"]*)\""));
        if (const auto found = href.match(label->text()); found.hasMatch())
            Q_EMIT label->linkActivated(found.captured(1));
    }
};

// The first matching test wins, so a widget that fits two tests gets the earlier role.
QAccessibleInterface* roleOf(const QString&, QObject* object)
{
    auto* widget = qobject_cast<QWidget*>(object);
    if (!widget)
        return nullptr;
    if (dynamic_cast<TrackingView*>(widget))
        return new AccessibleArea(widget);
    if (dynamic_cast<RecentTableRowView*>(widget) || dynamic_cast<FreeWatchRowView*>(widget))
        return new QAccessibleWidget(widget, QAccessible::ListItem);
    // Matched by object name rather than by type.
    if (widget->objectName() == QLatin1String(RowScrollView::kTableName))
        return new QAccessibleWidget(widget, QAccessible::List);
    if (auto* label = qobject_cast<QLabel*>(widget); label && (label->textInteractionFlags() & Qt::LinksAccessibleByKeyboard))
        return new AccessibleLink(label);
    return nullptr;
}

} // namespace

void AccessibleRoles::install()
{
    // call_once registers the factory a single time, however often or from however many threads
    // install runs.
    static std::once_flag installed;
    std::call_once(installed, [] { QAccessible::installFactory(roleOf); });
}

} // namespace tolvane
