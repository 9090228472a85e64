#pragma once

#include "base/Broadcaster.h"

#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

namespace tolvane {

// One change of an observable array. A subscription starts with `Initial`,
// which carries the whole contents; each later event is one insertion or
// removal at `index` (counted in the contents as they are at that moment).
template <typename T>
struct ArrayChange {
    enum class Kind { Initial, Inserted, Removed };
    Kind kind;
    std::size_t index = 0;
    std::optional<T> element;  // the inserted or removed element
    std::vector<T> contents;   // only for `Initial`

    // Hands the change to a list that follows the array row by row:
    // insert(index, element, isInitial) for each element of `Initial` and for
    // an insertion, remove(index) for a removal.
    template <typename Insert, typename Remove>
    void apply(Insert&& insert, Remove&& remove) const
    {
        switch (kind) {
        case Kind::Initial:
            for (std::size_t i = 0; i < contents.size(); ++i)
                insert(i, contents[i], true);
            break;
        case Kind::Inserted:
            insert(index, *element, false);
            break;
        case Kind::Removed:
            remove(index);
            break;
        }
    }
};

// An ordered array that reports each insertion and removal with its index,
// so that a list can follow it row by row.
template <typename T>
class ObservableArray {
public:
    ObservableArray() : changes_(std::make_shared<detail::Broadcaster<ArrayChange<T>, Never>>(false)) {}
    ~ObservableArray() { changes_->sendCompleted(); }
    ObservableArray(const ObservableArray&) = delete;
    ObservableArray& operator=(const ObservableArray&) = delete;

    std::vector<T> items() const
    {
        std::lock_guard lock(mutex_);
        return items_;
    }

    std::size_t count() const
    {
        std::lock_guard lock(mutex_);
        return items_.size();
    }

    T at(std::size_t index) const
    {
        std::lock_guard lock(mutex_);
        return items_.at(index);
    }

    std::optional<std::size_t> indexWhere(const std::function<bool(const T&)>& predicate) const
    {
        std::lock_guard lock(mutex_);
        for (std::size_t i = 0; i < items_.size(); ++i) {
            if (predicate(items_[i]))
                return i;
        }
        return std::nullopt;
    }

    void insert(const T& element, std::size_t index)
    {
        std::lock_guard lock(mutex_);
        index = std::min(index, items_.size());
        items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(index), element);
        changes_->send({ArrayChange<T>::Kind::Inserted, index, element, {}});
    }

    void append(const T& element) { insert(element, count()); }

    void removeAt(std::size_t index)
    {
        std::lock_guard lock(mutex_);
        if (index >= items_.size())
            return;
        T removed = items_[index];
        items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(index));
        changes_->send({ArrayChange<T>::Kind::Removed, index, removed, {}});
    }

    void removeAll()
    {
        std::lock_guard lock(mutex_);
        while (!items_.empty())
            removeAt(items_.size() - 1);
    }

    // The current contents first, then every change, with nothing lost between.
    Signal<ArrayChange<T>, Never> changes() const
    {
        auto core = changes_;
        auto* self = this;
        std::weak_ptr<detail::Broadcaster<ArrayChange<T>, Never>> weak = core;
        return Signal<ArrayChange<T>, Never>([weak, self](Observer<ArrayChange<T>, Never> observer) {
            auto core = weak.lock();
            if (!core) {
                observer.completed();
                return Disposable();
            }
            // While this lock is held no change can slip in between the
            // snapshot and the live subscription.
            std::lock_guard lock(self->mutex_);
            observer.next({ArrayChange<T>::Kind::Initial, 0, std::nullopt, self->items_});
            auto live = core->signal();
            return live.observe({
                .next = [observer](const ArrayChange<T>& change) { observer.next(change); },
                .completed = [observer] { observer.completed(); },
            });
        });
    }

private:
    mutable std::recursive_mutex mutex_;
    std::vector<T> items_;
    std::shared_ptr<detail::Broadcaster<ArrayChange<T>, Never>> changes_;
};

} // namespace tolvane
