/*
 * Reports mouse button presses anywhere on an X11 screen, including presses in other applications,
 * by listening for XInput raw button events on the root window over a separate XCB connection. On
 * other platforms, or when the server offers no XInput 2.1 or later, it stays inert. setActive
 * selects or deselects the events. readEvents drains the connection whenever its socket is
 * readable and reports at most one pointer position per batch.
 */
#include "ui/GlobalPressMonitor.h"

#include <QGuiApplication>
#include <QSocketNotifier>

#include <xcb/xcb.h>
#include <xcb/xinput.h>

#include <cstdlib>

namespace tolvane {

GlobalPressMonitor::GlobalPressMonitor(std::function<void(QPoint)> onPress) : onPress_(std::move(onPress))
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    // A connection of its own: Qt's would hand these events to its own input handling.
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return;
    }
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(connection, &xcb_input_id);
    xcb_input_xi_query_version_reply_t* version =
        extension && extension->present
            ? xcb_input_xi_query_version_reply(connection, xcb_input_xi_query_version(connection, 2, 2), nullptr)
            : nullptr;
    // Raw events reach a client during another one's grab from version 2.1 on.
    const bool usable = version && (version->major_version > 2 || version->minor_version >= 1);
    std::free(version);
    if (!usable) {
        xcb_disconnect(connection);
        return;
    }
    connection_ = connection;
    opcode_ = extension->major_opcode;
    root_ = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    notifier_ = new QSocketNotifier(xcb_get_file_descriptor(connection), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] { readEvents(); });
}

GlobalPressMonitor::~GlobalPressMonitor()
{
    delete notifier_;
    if (connection_)
        xcb_disconnect(connection_);
}

void GlobalPressMonitor::setActive(bool active)
{
    if (!connection_ || active_ == active)
        return;
    active_ = active;
    struct {
        xcb_input_event_mask_t head;
        uint32_t mask;
    } mask{{XCB_INPUT_DEVICE_ALL_MASTER, 1}, active ? uint32_t(XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS) : 0u};
    xcb_input_xi_select_events(connection_, root_, 1, &mask.head);
    xcb_flush(connection_);
}

void GlobalPressMonitor::readEvents()
{
    bool pressed = false;
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
        // Masking off the high bit, which marks events sent by another client, lets those events
        // match as well.
        if ((event->response_type & 0x7f) == XCB_GE_GENERIC) {
            const auto* generic = reinterpret_cast<xcb_ge_generic_event_t*>(event);
            if (generic->extension == opcode_ && generic->event_type == XCB_INPUT_RAW_BUTTON_PRESS) {
                // Buttons 4 to 7 are the wheel: scrolling elsewhere is no click.
                const uint32_t button = reinterpret_cast<xcb_input_raw_button_press_event_t*>(event)->detail;
                pressed = pressed || button < 4 || button > 7;
            }
        }
        std::free(event);
    }
    // The queue is drained even while inactive so events never pile up. A batch with several
    // presses yields a single callback.
    if (!pressed || !active_)
        return;
    xcb_query_pointer_reply_t* pointer =
        xcb_query_pointer_reply(connection_, xcb_query_pointer(connection_, root_), nullptr);
    if (!pointer)
        return;
    // Raw events carry no screen position, so the pointer is asked where it is now.
    const QPointF device(pointer->root_x, pointer->root_y);
    std::free(pointer);
    if (onPress_)
        onPress_((device / qApp->devicePixelRatio()).toPoint());
}

} // namespace tolvane
