/*
 * Counts the threads creating items under one mutex: enter refuses once closed, a Pass leaves when
 * destroyed, and close waits until the count reaches zero.
 */
#include "files/WriteGate.h"

#include <utility>

namespace tolvane {

WriteGate::Pass::Pass(Pass&& other) noexcept : gate_(std::exchange(other.gate_, nullptr)) {}

WriteGate::Pass::~Pass()
{
    if (gate_)
        gate_->leave();
}

WriteGate::Pass WriteGate::enter()
{
    std::lock_guard lock(mutex_);
    if (closed_)
        return Pass(nullptr);
    ++inside_;
    return Pass(this);
}

void WriteGate::leave()
{
    std::lock_guard lock(mutex_);
    // The last one out wakes any close waiting.
    if (--inside_ == 0)
        left_.notify_all();
}

void WriteGate::close()
{
    std::unique_lock lock(mutex_);
    closed_ = true;
    left_.wait(lock, [this] { return inside_ == 0; });
}

} // namespace tolvane
