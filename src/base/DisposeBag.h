#pragma once

#include "base/Disposable.h"

#include <mutex>
#include <vector>

namespace tolvane {

// Holds the subscriptions of one object and disposes them when it dies.
class DisposeBag {
public:
    DisposeBag() = default;
    DisposeBag(const DisposeBag&) = delete;
    DisposeBag& operator=(const DisposeBag&) = delete;
    ~DisposeBag();

    void add(Disposable disposable);
    DisposeBag& operator+=(Disposable disposable);

    // Disposes everything held so far; the bag stays usable.
    void dispose();

private:
    std::mutex mutex_;
    std::vector<Disposable> disposables_;
};

} // namespace tolvane
