#pragma once

#include <memory>
#include <mutex>

namespace tolvane {

// The one instance of a seam that the process uses: installed by the
// application or a test, else made on first use. Safe from any thread.
template <typename T>
class SharedInstance {
public:
    template <typename Make>
    std::shared_ptr<T> get(Make make)
    {
        std::lock_guard lock(mutex_);
        if (!instance_)
            instance_ = make();
        return instance_;
    }

    void set(std::shared_ptr<T> instance)
    {
        std::lock_guard lock(mutex_);
        instance_ = std::move(instance);
    }

private:
    std::mutex mutex_;
    std::shared_ptr<T> instance_;
};

} // namespace tolvane
