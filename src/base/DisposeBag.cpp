#include "base/DisposeBag.h"

namespace tolvane {

DisposeBag::~DisposeBag()
{
    dispose();
}

void DisposeBag::add(Disposable disposable)
{
    std::lock_guard lock(mutex_);
    // Drop what has already ended so a long-lived bag does not grow without bound.
    std::erase_if(disposables_, [](const Disposable& d) { return d.isDisposed(); });
    disposables_.push_back(std::move(disposable));
}

DisposeBag& DisposeBag::operator+=(Disposable disposable)
{
    add(std::move(disposable));
    return *this;
}

void DisposeBag::dispose()
{
    std::vector<Disposable> taken;
    {
        std::lock_guard lock(mutex_);
        taken.swap(disposables_);
    }
    // Outside the lock: a disposal may add to or dispose this bag again.
    for (const auto& d : taken)
        d.dispose();
}

} // namespace tolvane
