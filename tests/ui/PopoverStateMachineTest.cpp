/*
 * Table-driven tests for PopoverStateMachine, whose handle() both moves between Hidden, Attached,
 * Dragging and Detached and returns the Action the caller must carry out. machineIn reaches each
 * starting state only through events, so every row also depends on the Show, DragStarted and
 * DroppedOutsideZone transitions. The other tests cover the detached flag across drags and closes,
 * and presentation(), whose flag argument decides what a dragged window shows.
 */
#include "ui/PopoverStateMachine.h"

#include <gtest/gtest.h>

#include <vector>

using namespace tolvane;

namespace {

using State = PopoverStateMachine::State;
using Event = PopoverStateMachine::Event;
using Action = PopoverStateMachine::Action;

// Drives a machine into `state` by the events a user would cause.
PopoverStateMachine machineIn(State state)
{
    // Each return stops the chain: Show leads to Attached, DragStarted to Dragging,
    // DroppedOutsideZone to Detached.
    PopoverStateMachine machine;
    if (state == State::Hidden)
        return machine;
    machine.handle(Event::Show);
    if (state == State::Attached)
        return machine;
    machine.handle(Event::DragStarted);
    if (state == State::Dragging)
        return machine;
    machine.handle(Event::DroppedOutsideZone);
    return machine;
}

} // namespace

TEST(PopoverStateMachine, FollowsTheTransitionTable)
{
    struct Row {
        State from;
        Event event;
        State to;
        Action action;
    };
    // Besides normal transitions, the table covers events that must be ignored, such as an outside
    // click or CloseIfAttached while detached.
    const std::vector<Row> table{
        {State::Hidden, Event::StatusItemPressed, State::Attached, Action::ShowAttached},
        {State::Hidden, Event::Show, State::Attached, Action::ShowAttached},
        {State::Hidden, Event::CloseIfAttached, State::Hidden, Action::None},
        {State::Hidden, Event::ShowFree, State::Detached, Action::ShowFree},
        {State::Detached, Event::ShowFree, State::Detached, Action::BringToFront},
        {State::Hidden, Event::OutsideClick, State::Hidden, Action::None},
        {State::Attached, Event::StatusItemPressed, State::Hidden, Action::Close},
        {State::Attached, Event::OutsideClick, State::Hidden, Action::Close},
        {State::Attached, Event::CloseIfAttached, State::Hidden, Action::Close},
        {State::Attached, Event::Close, State::Hidden, Action::Close},
        {State::Attached, Event::Show, State::Attached, Action::ShowAttached},
        {State::Attached, Event::DragStarted, State::Dragging, Action::None},
        {State::Detached, Event::DragStarted, State::Dragging, Action::None},
        {State::Dragging, Event::DroppedInZone, State::Attached, Action::AnimateAttach},
        {State::Dragging, Event::DroppedOutsideZone, State::Detached, Action::Detach},
        {State::Attached, Event::DroppedOutsideZone, State::Detached, Action::Detach},
        {State::Detached, Event::DroppedInZone, State::Attached, Action::AnimateAttach},
        {State::Detached, Event::DroppedOutsideZone, State::Detached, Action::None},
        {State::Hidden, Event::DroppedInZone, State::Hidden, Action::None},
        {State::Detached, Event::StatusItemPressed, State::Detached, Action::BringToFront},
        {State::Detached, Event::Close, State::Hidden, Action::Close},
        {State::Detached, Event::Show, State::Attached, Action::ShowAttached},
        {State::Detached, Event::CloseIfAttached, State::Detached, Action::None},
        {State::Detached, Event::OutsideClick, State::Detached, Action::None},
    };
    for (const auto& row : table) {
        // A fresh machine per row keeps rows independent of one another's order.
        auto machine = machineIn(row.from);
        // Stops a row whose setup went wrong, so the failure is not blamed on the event.
        ASSERT_EQ(machine.state(), row.from);
        // The enums are printed as ints for the failure message.
        EXPECT_EQ(machine.handle(row.event), row.action)
            << int(row.from) << " + " << int(row.event);
        EXPECT_EQ(machine.state(), row.to) << int(row.from) << " + " << int(row.event);
    }
}

TEST(PopoverStateMachine, DetachedFlagSurvivesADragAndClearsWhenClosedSoTheNextShowAttaches)
{
    auto machine = machineIn(State::Detached);
    EXPECT_TRUE(machine.isDetached());
    // Dragging keeps the flag until the drop decides; a drop in the zone clears it.
    machine.handle(Event::DragStarted);
    EXPECT_TRUE(machine.isDetached());
    machine.handle(Event::DroppedInZone);
    EXPECT_FALSE(machine.isDetached());

    machine = machineIn(State::Detached);
    // Closing clears the flag, so the next status item press attaches instead of bringing a free
    // window to front.
    machine.handle(Event::Close);
    EXPECT_FALSE(machine.isDetached());
    EXPECT_EQ(machine.handle(Event::StatusItemPressed), Action::ShowAttached);
    EXPECT_EQ(machine.state(), State::Attached);
}

TEST(PopoverStateMachine, PresentationOfEachState)
{
    // Compares the four presentation fields one by one.
    auto same = [](PopoverStateMachine::Presentation a, PopoverStateMachine::Presentation b) {
        return a.visible == b.visible && a.controlsHidden == b.controlsHidden && a.arrowShown == b.arrowShown
               && a.statusItemHighlighted == b.statusItemHighlighted;
    };
    // An attached window shows arrow, hidden controls and highlight whatever the flag.
    EXPECT_TRUE(same(machineIn(State::Attached).presentation(false), {true, true, true, true}));
    EXPECT_TRUE(same(machineIn(State::Detached).presentation(true), {true, false, false, false}));
    EXPECT_FALSE(machineIn(State::Hidden).presentation(true).visible);
    EXPECT_FALSE(machineIn(State::Hidden).presentation(true).statusItemHighlighted);

    // While dragging the arrow and the title-bar buttons follow the zone; the
    // highlight keeps what it was until the drop.
    const auto dragging = machineIn(State::Dragging);
    EXPECT_TRUE(same(dragging.presentation(true), {true, true, true, true}));
    // Out of the zone the arrow goes and the controls return, but the highlight stays on because
    // the drag began attached.
    EXPECT_TRUE(same(dragging.presentation(false), {true, false, false, true}));
    auto fromDetached = machineIn(State::Detached);
    fromDetached.handle(Event::DragStarted);
    // Begun from Detached, the highlight stays off even inside the zone.
    EXPECT_TRUE(same(fromDetached.presentation(true), {true, true, true, false}));
}
