/*
 * Keeps the popover's state in a fixed table of transitions. handle finds the row for the current
 * state and event, moves to its target, and returns the Action the window must carry out.
 * presentation turns the state into what the window shows. detached_ is updated only outside
 * Dragging, so during a drag it still says whether the window was free or attached when the drag
 * began.
 */
#include "ui/PopoverStateMachine.h"

namespace tolvane {

namespace {

using State = PopoverStateMachine::State;
using Event = PopoverStateMachine::Event;
using Action = PopoverStateMachine::Action;

// One row: in state `from`, `event` leads to `to`, and the window does `action`.
struct Transition {
    State from;
    Event event;
    State to;
    Action action;
};

// Any pair not listed changes nothing.
constexpr Transition kTransitions[] = {
    {State::Hidden, Event::StatusItemPressed, State::Attached, Action::ShowAttached},
    {State::Hidden, Event::Show, State::Attached, Action::ShowAttached},
    {State::Hidden, Event::ShowFree, State::Detached, Action::ShowFree},
    {State::Attached, Event::StatusItemPressed, State::Hidden, Action::Close},
    {State::Attached, Event::OutsideClick, State::Hidden, Action::Close},
    {State::Attached, Event::CloseIfAttached, State::Hidden, Action::Close},
    {State::Attached, Event::Close, State::Hidden, Action::Close},
    {State::Attached, Event::Show, State::Attached, Action::ShowAttached},
    {State::Attached, Event::DragStarted, State::Dragging, Action::None},
    {State::Dragging, Event::DroppedInZone, State::Attached, Action::AnimateAttach},
    {State::Dragging, Event::DroppedOutsideZone, State::Detached, Action::Detach},
    {State::Dragging, Event::Close, State::Hidden, Action::Close},
    // A window moved by other means is judged as if dropped where it stands.
    {State::Attached, Event::DroppedInZone, State::Attached, Action::AnimateAttach},
    {State::Attached, Event::DroppedOutsideZone, State::Detached, Action::Detach},
    {State::Detached, Event::DroppedInZone, State::Attached, Action::AnimateAttach},
    {State::Detached, Event::StatusItemPressed, State::Detached, Action::BringToFront},
    {State::Detached, Event::ShowFree, State::Detached, Action::BringToFront},
    {State::Detached, Event::Close, State::Hidden, Action::Close},
    {State::Detached, Event::Show, State::Attached, Action::ShowAttached},
    {State::Detached, Event::DragStarted, State::Dragging, Action::None},
};

} // namespace

PopoverStateMachine::Action PopoverStateMachine::handle(Event event)
{
    // A linear search in which the first matching row wins. Each state-and-event pair appears at
    // most once in the table.
    for (const auto& transition : kTransitions) {
        if (transition.from != state_ || transition.event != event)
            continue;
        state_ = transition.to;
        // Entering Dragging leaves detached_ alone. Example: Detached, then DragStarted, keeps
        // true; a later DroppedInZone leads to Attached and sets it false.
        if (state_ != State::Dragging)
            detached_ = state_ == State::Detached;
        return transition.action;
    }
    // An unlisted pair, such as an OutsideClick while Hidden, keeps the state and asks for
    // nothing.
    return Action::None;
}

PopoverStateMachine::Presentation PopoverStateMachine::presentation(bool inZone) const
{
    switch (state_) {
    case State::Hidden:
        // Fields in order: visible, controlsHidden, arrowShown, statusItemHighlighted.
        return {false, true, false, false};
    case State::Attached:
        return {true, true, true, true};
    case State::Dragging:
        // The controls and the arrow follow the zone. The highlight stays on for a drag that began
        // attached and off for one that began detached.
        return {true, inZone, inZone, !detached_};
    case State::Detached:
        return {true, false, false, false};
    }
    // Reached only by a value outside the enum; every field is then false.
    return {};
}

} // namespace tolvane
