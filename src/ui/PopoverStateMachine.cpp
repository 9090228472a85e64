#include "ui/PopoverStateMachine.h"

namespace tolvane {

PopoverStateMachine::Action PopoverStateMachine::handle(Event event)
{
    switch (state_) {
    case State::Hidden:
        if (event == Event::StatusItemPressed || event == Event::Show) {
            state_ = State::Attached;
            return Action::ShowAttached;
        }
        return Action::None;
    case State::Attached:
        switch (event) {
        case Event::StatusItemPressed:
        case Event::OutsideClick:
        case Event::CloseIfAttached:
        case Event::Close:
            state_ = State::Hidden;
            return Action::Close;
        case Event::Show:
            return Action::ShowAttached;
        case Event::DragStarted:
            state_ = State::Dragging;
            return Action::None;
        default:
            return Action::None;
        }
    case State::Dragging:
        switch (event) {
        case Event::DroppedInZone:
            state_ = State::Attached;
            detached_ = false;
            return Action::AnimateAttach;
        case Event::DroppedOutsideZone:
            state_ = State::Detached;
            detached_ = true;
            return Action::Detach;
        case Event::Close:
            state_ = State::Hidden;
            detached_ = false;
            return Action::Close;
        default:
            return Action::None;
        }
    case State::Detached:
        switch (event) {
        case Event::StatusItemPressed:
            return Action::BringToFront;
        case Event::Close:
            state_ = State::Hidden;
            detached_ = false;
            return Action::Close;
        case Event::Show:
            state_ = State::Attached;
            detached_ = false;
            return Action::ShowAttached;
        case Event::DragStarted:
            state_ = State::Dragging;
            return Action::None;
        default:
            return Action::None;
        }
    }
    return Action::None;
}

PopoverStateMachine::Presentation PopoverStateMachine::presentation(bool inZone) const
{
    switch (state_) {
    case State::Hidden:
        return {false, true, false, false, false};
    case State::Attached:
        return {true, true, true, true, true};
    case State::Dragging:
        return {true, inZone, inZone, !detached_, !detached_};
    case State::Detached:
        return {true, false, false, false, false};
    }
    return {};
}

} // namespace tolvane
