#pragma once

#include <condition_variable>
#include <mutex>

namespace tolvane {

// Lets the threads of a copy add items to its destination until it is
// closed. Once `close` has returned, no item is being created and none will
// be, so what the copy made can be removed without a thread still running
// (one stuck reading a share that does not answer) putting anything back.
// What goes into files already open needs no gate: removed, they are gone.
class WriteGate {
public:
    // Held while one item is created; converts to false once the gate is closed.
    class Pass {
    public:
        Pass(Pass&& other) noexcept;
        Pass(const Pass&) = delete;
        Pass& operator=(const Pass&) = delete;
        Pass& operator=(Pass&&) = delete;
        ~Pass();
        explicit operator bool() const { return gate_ != nullptr; }

    private:
        friend class WriteGate;
        explicit Pass(WriteGate* gate) : gate_(gate) {}
        WriteGate* gate_;
    };

    Pass enter();
    // Waits for the creations under way. Any thread; idempotent.
    void close();

private:
    void leave();

    std::mutex mutex_;
    std::condition_variable left_;
    int inside_ = 0;
    bool closed_ = false;
};

} // namespace tolvane
