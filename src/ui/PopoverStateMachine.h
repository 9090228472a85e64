#pragma once

namespace tolvane {

// Whether the popover hangs under the tray icon, is being dragged, or stands
// free, and what each event does to it. The window carries out the answers;
// the rules live here so they can be checked without a window manager.
class PopoverStateMachine {
public:
    enum class State { Hidden, Attached, Dragging, Detached };

    enum class Event {
        StatusItemPressed,
        Show,            // showDetachableWindow
        ShowFree,        // shown as an ordinary window, where there is no tray
        OutsideClick,    // a click into another application
        CloseIfAttached,
        Close,           // closeDetachableWindow, or the close button of a detached window
        DragStarted,
        DroppedInZone,
        DroppedOutsideZone,
    };

    // What the window must do for a transition.
    enum class Action {
        None,
        ShowAttached,   // place under the icon, raise, highlight, watch outside clicks
        Close,
        ShowFree,       // show where the window manager puts it, not under the icon
        BringToFront,   // and clear the icon's highlight shortly after
        AnimateAttach,  // slide back under the icon
        Detach,         // stay where dropped, stop watching outside clicks
    };

    // How the window looks in a state (while dragging: as the zone says).
    struct Presentation {
        bool visible;
        bool controlsHidden;
        bool arrowShown;
        bool statusItemHighlighted;
    };

    State state() const { return state_; }
    // Keeps its value while dragging.
    bool isDetached() const { return detached_; }

    Action handle(Event event);

    // `inZone` matters only while dragging; the outside-click watch and the
    // icon's highlight keep what they were until the drag ends.
    Presentation presentation(bool inZone) const;

private:
    State state_ = State::Hidden;
    bool detached_ = false;
};

} // namespace tolvane
