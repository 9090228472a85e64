#pragma once

#include <cassert>
#include <utility>
#include <variant>

namespace tolvane {

// The answer of an operation that either gives a value or fails with a typed
// error, without throwing.
template <typename T, typename E>
class Result {
public:
    static Result success(T value) { return Result(std::in_place_index<0>, std::move(value)); }
    static Result failure(E error) { return Result(std::in_place_index<1>, std::move(error)); }

    bool ok() const { return storage_.index() == 0; }
    explicit operator bool() const { return ok(); }

    const T& value() const& { assert(ok()); return std::get<0>(storage_); }
    T& value() & { assert(ok()); return std::get<0>(storage_); }
    T&& value() && { assert(ok()); return std::get<0>(std::move(storage_)); }
    const E& error() const { assert(!ok()); return std::get<1>(storage_); }

    T valueOr(T fallback) const { return ok() ? value() : std::move(fallback); }

private:
    template <std::size_t I, typename V>
    Result(std::in_place_index_t<I> index, V&& v) : storage_(index, std::forward<V>(v)) {}

    std::variant<T, E> storage_;
};

} // namespace tolvane
