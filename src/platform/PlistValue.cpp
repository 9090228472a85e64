/*
 * Implements PlistValue as a variant over the nine property-list types. Factories wrap a value,
 * typed accessors answer null or nothing for other types, and the dictionary helpers do nothing on
 * a non-dictionary. Integers are kept as 64 raw bits plus an unsigned flag, so one alternative
 * covers both the signed and unsigned ranges. Equality compares the variants member by member,
 * with reals and dates treating two NaNs as equal.
 */
#include "platform/PlistValue.h"

#include <cmath>
#include <limits>

namespace tolvane {

namespace {

// Two reals are the same value when they are equal or both not a number, so
// that a value read back from its own file compares equal to itself.
bool sameReal(double a, double b)
{
    return a == b || (std::isnan(a) && std::isnan(b));
}

} // namespace

bool PlistValue::Date::operator==(const Date& other) const
{
    return sameReal(secondsSinceReferenceDate, other.secondsSinceReferenceDate);
}

bool PlistValue::Real::operator==(const Real& other) const
{
    return sameReal(value, other.value);
}

PlistValue::PlistValue() : storage_(Dictionary{}) {}

PlistValue::PlistValue(Storage storage) : storage_(std::move(storage)) {}

PlistValue PlistValue::boolean(bool value) { return PlistValue(Storage(value)); }

PlistValue PlistValue::integer(std::int64_t value)
{
    // A negative number keeps its two's-complement bits: -1 is stored as 0xFFFFFFFFFFFFFFFF with
    // the flag clear, and asInteger casts it back to -1.
    return PlistValue(Storage(Integer{static_cast<std::uint64_t>(value), false}));
}

PlistValue PlistValue::unsignedInteger(std::uint64_t value)
{
    // Only numbers that a signed integer cannot hold are marked unsigned, so
    // that 5 compares equal however it was made.
    const bool aboveSigned = value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    // For example, unsignedInteger(5) stores bits 5 with the flag clear, equal to integer(5);
    // unsignedInteger(2^63) sets the flag.
    return PlistValue(Storage(Integer{value, aboveSigned}));
}

PlistValue PlistValue::real(double value) { return PlistValue(Storage(Real{value})); }
PlistValue PlistValue::string(std::string value) { return PlistValue(Storage(std::move(value))); }
PlistValue PlistValue::data(Data value) { return PlistValue(Storage(std::move(value))); }
PlistValue PlistValue::date(Date value) { return PlistValue(Storage(value)); }
PlistValue PlistValue::uid(std::uint64_t value) { return PlistValue(Storage(Uid{value})); }
PlistValue PlistValue::array(Array value) { return PlistValue(Storage(std::move(value))); }
PlistValue PlistValue::dictionary(Dictionary value) { return PlistValue(Storage(std::move(value))); }

PlistValue::Type PlistValue::type() const
{
    // The Type enumerators follow the order of the Storage alternatives, so the variant index is
    // the type; reordering either one breaks this.
    return static_cast<Type>(storage_.index());
}

const bool* PlistValue::asBool() const { return std::get_if<bool>(&storage_); }

std::optional<std::int64_t> PlistValue::asInteger() const
{
    const auto* integer = std::get_if<Integer>(&storage_);
    // A flagged value exceeds INT64_MAX and has no signed form.
    if (!integer || integer->isUnsigned)
        return std::nullopt;
    return static_cast<std::int64_t>(integer->bits);
}

std::optional<std::uint64_t> PlistValue::asUnsignedInteger() const
{
    const auto* integer = std::get_if<Integer>(&storage_);
    // Unflagged bits whose signed reading is negative, such as integer(-1), have no unsigned form.
    // Flagged bits are always above INT64_MAX and are returned as they are.
    if (!integer || (!integer->isUnsigned && static_cast<std::int64_t>(integer->bits) < 0))
        return std::nullopt;
    return integer->bits;
}

const double* PlistValue::asReal() const
{
    const auto* real = std::get_if<Real>(&storage_);
    return real ? &real->value : nullptr;
}

const std::string* PlistValue::asString() const { return std::get_if<std::string>(&storage_); }
const PlistValue::Data* PlistValue::asData() const { return std::get_if<Data>(&storage_); }
const PlistValue::Date* PlistValue::asDate() const { return std::get_if<Date>(&storage_); }
const PlistValue::Uid* PlistValue::asUid() const { return std::get_if<Uid>(&storage_); }
const PlistValue::Array* PlistValue::asArray() const { return std::get_if<Array>(&storage_); }
PlistValue::Array* PlistValue::asArray() { return std::get_if<Array>(&storage_); }
const PlistValue::Dictionary* PlistValue::asDictionary() const { return std::get_if<Dictionary>(&storage_); }
PlistValue::Dictionary* PlistValue::asDictionary() { return std::get_if<Dictionary>(&storage_); }

const PlistValue* PlistValue::find(std::string_view key) const
{
    const auto* dictionary = asDictionary();
    if (!dictionary)
        return nullptr;
    // The std::less<> comparator lets a string_view key be looked up without building a
    // std::string.
    auto it = dictionary->find(key);
    return it == dictionary->end() ? nullptr : &it->second;
}

bool PlistValue::set(std::string key, PlistValue value)
{
    auto* dictionary = asDictionary();
    if (!dictionary)
        return false;
    // Replaces any entry already under key.
    dictionary->insert_or_assign(std::move(key), std::move(value));
    return true;
}

bool PlistValue::remove(std::string_view key)
{
    auto* dictionary = asDictionary();
    if (!dictionary)
        return false;
    auto it = dictionary->find(key);
    if (it == dictionary->end())
        return false;
    dictionary->erase(it);
    return true;
}

bool PlistValue::operator==(const PlistValue& other) const
{
    // Variant equality requires the same alternative and then equal contents: arrays compare
    // element by element and dictionaries entry by entry in key order, recursing through nested
    // values.
    return storage_ == other.storage_;
}

} // namespace tolvane
