#pragma once

#include "base/Disposable.h"

#include <cstddef>
#include <functional>
#include <memory>

namespace tolvane {

// Work the process has under way and must see through before it ends: copies
// being made or removed, copies watched until they can be deleted, libraries
// watched until free, notices on their way to the desktop, open documents,
// changes of the recent list. Each piece holds a token while it lasts. When
// the last one goes, "the work is over" is told on the main queue, unless new
// work began before the queue got to it: a fall to none that is undone at once
// tells nothing. Tokens are taken and dropped on any thread.
class WorkInProgress {
    struct State;

public:
    // One piece of work: it ends when the token is destroyed, assigned over
    // or ended. A default token holds no work.
    class Token {
    public:
        Token() = default;
        Token(Token&& other) noexcept = default;
        Token& operator=(Token&& other) noexcept;
        Token(const Token&) = delete;
        Token& operator=(const Token&) = delete;
        ~Token();

        // Ends the work now; after that the token holds none.
        void end();
        bool holdsWork() const { return state_ != nullptr; }

    private:
        friend class WorkInProgress;
        explicit Token(std::shared_ptr<State> state) : state_(std::move(state)) {}
        std::shared_ptr<State> state_;
    };

    WorkInProgress();
    ~WorkInProgress();
    WorkInProgress(const WorkInProgress&) = delete;
    WorkInProgress& operator=(const WorkInProgress&) = delete;

    // The work of this process, which a process that ends with its work waits for.
    static WorkInProgress& shared();

    [[nodiscard]] Token begin();

    // Calls `over` on the main queue each time the work falls to none, until disposed.
    Disposable whenOver(std::function<void()> over);
    // Calls `done` once, on the main queue, when no work is left: on the
    // queue's next turn when there is none now.
    void whenIdle(std::function<void()> done);

    // The pieces of work under way.
    std::size_t count() const;

private:
    std::shared_ptr<State> state_;
};

} // namespace tolvane
