/*
 * Checks how Property, Subject, ReplaySubject and ObservableArray hand values to subscribers. Each
 * exposes a signal, or changes() for the array, and observeValues or observe registers handlers.
 * The returned Disposable is kept in a local so that the subscription lasts for the whole test. A
 * Property sends its current value and then every assignment, a plain Subject sends only later
 * values, and a ReplaySubject also sends its last one. A terminal event reaches late subscribers
 * too, and the array first sends its whole contents and then one indexed change per insertion or
 * removal.
 */
#include "base/ObservableArray.h"
#include "base/Property.h"
#include "base/ReplaySubject.h"
#include "base/Subject.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

using namespace tolvane;

TEST(Property, SendsCurrentValueThenEveryAssignmentEvenUnchanged)
{
    Property<int> property(1);
    std::vector<int> seen;
    auto subscription = property.signal().observeValues([&](int v) { seen.push_back(v); });
    property = 2;
    property = 2;
    // Assigning 2 twice yields two events, so a Property sends without comparing the new value
    // with the old one.
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 2}));
    EXPECT_EQ(property.value(), 2);

    std::vector<int> late;
    auto other = property.signal().observeValues([&](int v) { late.push_back(v); });
    // A late subscriber gets only the current value, 2, not the history.
    EXPECT_EQ(late, std::vector<int>{2});
}

TEST(Property, CompletesItsSubscribersWhenItDies)
{
    bool completed = false;
    // Declared outside the block so the subscription outlives the property, which means the
    // completion can only come from the property's destruction.
    Disposable subscription;
    {
        Property<std::string> property("a");
        subscription = property.signal().observe({.completed = [&] { completed = true; }});
    }
    EXPECT_TRUE(completed);
}

TEST(Property, ConcurrentAssignmentsAllArriveAndTheLastValueWins)
{
    Property<int> property(0);
    std::atomic<int> received{0};
    auto subscription = property.signal().observeValues([&](int) { ++received; });
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t)
        writers.emplace_back([&] {
            for (int i = 0; i < 1000; ++i)
                property = i;
        });
    for (auto& w : writers)
        w.join();
    // 4 writers times 1000 assignments is 4000 events, plus 1 for the current value sent on
    // subscription, giving 4001.
    EXPECT_EQ(received.load(), 1 + 4 * 1000);
    // Every writer ends its loop with 999, so whichever finishes last leaves 999.
    EXPECT_EQ(property.value(), 999);
}

TEST(Subjects, PlainSubjectSendsOnlyLaterValuesReplayingSubjectTheLastOne)
{
    Subject<int> subject;
    ReplaySubject<int> replaying;
    subject.send(1);
    replaying.send(1);
    replaying.send(2);
    std::vector<int> plain, replayed;
    auto a = subject.signal().observeValues([&](int v) { plain.push_back(v); });
    auto b = replaying.signal().observeValues([&](int v) { replayed.push_back(v); });
    subject.send(3);
    replaying.send(3);
    EXPECT_EQ(plain, std::vector<int>{3});
    // The replaying subject gave this subscriber 2, its last value before subscribing, and not 1.
    EXPECT_EQ(replayed, (std::vector<int>{2, 3}));
}

TEST(Subjects, TerminalReachesCurrentAndLaterSubscribers)
{
    Subject<int, std::string> subject;
    std::string first, second;
    auto a = subject.signal().observe({.failed = [&](const std::string& e) { first = e; }});
    subject.sendFailed("gone");
    // Sent after the failure, this value reaches no one, while b below still receives the failure.
    subject.send(1);
    auto b = subject.signal().observe({.failed = [&](const std::string& e) { second = e; }});
    EXPECT_EQ(first, "gone");
    EXPECT_EQ(second, "gone");
}

TEST(ObservableArray, SubscriberReadsContentsThenFollowsInsertionsAndRemovals)
{
    ObservableArray<std::string> array;
    array.append("b");
    array.insert("a", 0);

    // Replays the changes onto a copy, as a table view bound to the array would.
    std::vector<std::string> mirror;
    std::vector<std::string> log;
    auto subscription = array.changes().observeValues([&](const ArrayChange<std::string>& change) {
        using Kind = ArrayChange<std::string>::Kind;
        switch (change.kind) {
        case Kind::Initial:
            mirror = change.contents;
            break;
        case Kind::Inserted:
            mirror.insert(mirror.begin() + static_cast<long>(change.index), *change.element);
            log.push_back("+" + std::to_string(change.index) + *change.element);
            break;
        case Kind::Removed:
            mirror.erase(mirror.begin() + static_cast<long>(change.index));
            log.push_back("-" + std::to_string(change.index) + *change.element);
            break;
        }
    });
    // Trace: appending "b" and then inserting "a" at 0 gives [a, b], which arrives as the Initial
    // contents.
    EXPECT_EQ(mirror, (std::vector<std::string>{"a", "b"}));
    array.insert("c", 1);
    array.removeAt(0);
    array.removeAt(5);  // out of range: nothing happens
    // After inserting c at 1, giving [a, c, b], and removing index 0, giving [c, b], the append
    // reports index 2, the new last slot, giving [c, b, d].
    array.append("d");
    EXPECT_EQ(mirror, array.items());
    EXPECT_EQ(log, (std::vector<std::string>{"+1c", "-0a", "+2d"}));
    array.removeAll();
    // The mirror can only end up empty if removeAll sends a Removed change for every element.
    EXPECT_TRUE(mirror.empty());
    // On the emptied array indexWhere finds nothing and returns nullopt.
    EXPECT_EQ(array.indexWhere([](const std::string& s) { return s == "c"; }), std::nullopt);
}
