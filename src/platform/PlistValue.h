#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tolvane {

// One property-list value of any type. A value read from a file and written
// back keeps everything it held, including keys nobody here knows about.
class PlistValue {
public:
    enum class Type { Boolean, Integer, Real, String, Data, Date, Uid, Array, Dictionary };

    using Data = std::vector<std::uint8_t>;
    using Array = std::vector<PlistValue>;
    using Dictionary = std::map<std::string, PlistValue, std::less<>>;

    // Seconds since 2001-01-01 00:00:00 UTC, the reference date of property lists.
    struct Date {
        double secondsSinceReferenceDate = 0;
        bool operator==(const Date& other) const;
    };
    struct Uid {
        std::uint64_t value = 0;
        bool operator==(const Uid&) const = default;
    };

    // An empty dictionary, the usual root of a property list.
    PlistValue();

    static PlistValue boolean(bool value);
    static PlistValue integer(std::int64_t value);
    // Property lists also hold unsigned integers above the signed range.
    static PlistValue unsignedInteger(std::uint64_t value);
    static PlistValue real(double value);
    static PlistValue string(std::string value);
    static PlistValue data(Data value);
    static PlistValue date(Date value);
    static PlistValue uid(std::uint64_t value);
    static PlistValue array(Array value = {});
    static PlistValue dictionary(Dictionary value = {});

    Type type() const;
    bool isDictionary() const { return type() == Type::Dictionary; }
    bool isArray() const { return type() == Type::Array; }

    // Each accessor answers nothing when the value is of another type.
    const bool* asBool() const;
    std::optional<std::int64_t> asInteger() const;           // also nothing above the signed range
    std::optional<std::uint64_t> asUnsignedInteger() const;  // also nothing below zero
    const double* asReal() const;
    const std::string* asString() const;
    const Data* asData() const;
    const Date* asDate() const;
    const Uid* asUid() const;
    const Array* asArray() const;
    Array* asArray();
    const Dictionary* asDictionary() const;
    Dictionary* asDictionary();

    // The entry under key of a dictionary; nothing for a missing key or another type.
    const PlistValue* find(std::string_view key) const;
    // Sets a dictionary entry; false when this value is no dictionary.
    bool set(std::string key, PlistValue value);
    // Whether a dictionary entry was there and is now gone.
    bool remove(std::string_view key);

    bool operator==(const PlistValue& other) const;

private:
    // Numbers above INT64_MAX are kept with their sign so that they are written back as read.
    struct Integer {
        std::uint64_t bits = 0;
        bool isUnsigned = false;
        bool operator==(const Integer&) const = default;
    };
    struct Real {
        double value = 0;
        bool operator==(const Real& other) const;
    };

    using Storage = std::variant<bool, Integer, Real, std::string, Data, Date, Uid, Array, Dictionary>;

    explicit PlistValue(Storage storage);

    Storage storage_;
};

} // namespace tolvane
