#pragma once

#include "base/MainQueue.h"
#include "base/Signal.h"

#include <memory>

namespace tolvane {

// Repeating timers on the main queue.
class Timer {
public:
    // Ticks every `interval` seconds with the queue's time, the first tick one
    // interval after the subscription, until disposed. Ticks keep to the
    // schedule rather than drifting with the time each one takes.
    static Signal<double, Never> every(double interval, std::shared_ptr<MainQueue> queue);
    static Signal<double, Never> every(double interval);

    // Ticks like `every`, from one timer shared by every subscriber to the
    // same interval on the shared queue, so that many things polling at one
    // pace wake the main loop once a tick instead of once each. The first
    // tick comes within one interval of the subscription. Main thread only.
    static Signal<double, Never> shared(double interval);
};

} // namespace tolvane
