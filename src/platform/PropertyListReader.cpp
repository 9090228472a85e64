/*
 * Reads property lists through libplist. readFile loads a size-bounded file and maps its errors.
 * parse caps the size, runs PropertyListBounds::check before the library sees any byte, picks the
 * binary or XML parser by the header, then converts the library's node tree into PlistValue.
 * Conversion recurses down arrays and dictionaries against a depth budget. Where the library's
 * accessors would lose an integer's sign or a date's range, it reads them back from the library's
 * own binary encoding of the node. The parsed tree is owned by a NodePointer, so it is freed on
 * every return path.
 */
#include "platform/PropertyListReader.h"

#include "platform/BoundedFile.h"
#include "platform/PropertyListBounds.h"

#include <plist/plist.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

namespace tolvane {

using Error = PropertyListReader::Error;

namespace {

// Lets unique_ptr free library nodes: the parsed root and the copies made for encoding.
struct NodeDeleter {
    void operator()(void* node) const { plist_free(node); }
};
using NodePointer = std::unique_ptr<void, NodeDeleter>;

// The library's accessors lose the sign of integers above INT64_MAX and dates
// further than 68 years from 2001; its binary encoding of the value keeps both.
std::string singleValueEncoding(plist_t node)
{
    // Encoded from a copy that is freed when copy leaves scope; a failed encoding gives an empty
    // string, which firstObject reads as marker 0.
    NodePointer copy(plist_copy(node));
    char* bytes = nullptr;
    std::uint32_t length = 0;
    plist_to_bin(copy.get(), &bytes, &length);
    std::string encoded = bytes ? std::string(bytes, length) : std::string();
    std::free(bytes);
    return encoded;
}

// The first object of a binary list made of one value: its marker and payload.
std::pair<std::uint8_t, std::string_view> firstObject(std::string_view encoded)
{
    // A binary list starts with the eight-byte bplist00 header, so the first object starts at
    // offset 8. Input no longer than the header gives marker 0 and no payload.
    constexpr std::size_t objectStart = 8;
    if (encoded.size() <= objectStart)
        return {0, {}};
    return {static_cast<std::uint8_t>(encoded[objectStart]), encoded.substr(objectStart + 1)};
}

std::uint64_t bigEndian(std::string_view bytes, std::size_t width)
{
    std::uint64_t value = 0;
    // Reads at most width bytes, and fewer when the payload is shorter.
    for (std::size_t i = 0; i < width && i < bytes.size(); ++i)
        value = (value << 8) | static_cast<std::uint8_t>(bytes[i]);
    return value;
}

PlistValue integerValue(plist_t node)
{
    std::uint64_t bits = 0;
    plist_get_uint_val(node, &bits);
    // Bit patterns up to INT64_MAX mean the same number under both readings, so only larger ones
    // need the encoding.
    if (bits <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return PlistValue::integer(static_cast<std::int64_t>(bits));
    // Sixteen bytes mark an unsigned number, eight a negative one.
    const auto [marker, payload] = firstObject(singleValueEncoding(node));
    // Any other marker, including 0 from a failed encoding, reads the bits as a negative number:
    // 0xFFFFFFFFFFFFFFFF becomes -1.
    if (marker == 0x14)
        return PlistValue::unsignedInteger(bits);
    return PlistValue::integer(static_cast<std::int64_t>(bits));
}

PlistValue dateValue(plist_t node)
{
    const std::string encoded = singleValueEncoding(node);
    const auto [marker, payload] = firstObject(encoded);
    // When the encoding holds an eight-byte payload, its big-endian bits are reinterpreted as the
    // exact double of seconds.
    if (marker == 0x33 && payload.size() >= 8)
        return PlistValue::date({std::bit_cast<double>(bigEndian(payload, 8))});
    // Otherwise the library accessor is used, limited to 32-bit seconds; for example, 10 seconds
    // and 500000 microseconds give 10.5.
    std::int32_t seconds = 0;
    std::int32_t microseconds = 0;
    plist_get_date_val(node, &seconds, &microseconds);
    return PlistValue::date({seconds + microseconds / 1e6});
}

// Recursion is bounded by the depth already checked; the guard only keeps a
// disagreement between that check and the parser from costing the stack.
std::optional<PlistValue> convert(plist_t node, int depthLeft, Error& error)
{
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        std::uint8_t value = 0;
        plist_get_bool_val(node, &value);
        return PlistValue::boolean(value != 0);
    }
    case PLIST_UINT:
        return integerValue(node);
    case PLIST_REAL: {
        double value = 0;
        plist_get_real_val(node, &value);
        return PlistValue::real(value);
    }
    case PLIST_STRING: {
        // The library aborts the process when asked to copy a string that
        // holds a NUL (a raw one in XML, U+0000 in UTF-16); read up to it, as
        // its parser of ASCII strings and its writer do.
        std::uint64_t length = 0;
        const char* text = plist_get_string_ptr(node, &length);
        // strnlen stops at the first NUL or at length, so "ab\0c" becomes "ab"; a null pointer
        // gives an empty string.
        return PlistValue::string(text ? std::string(text, strnlen(text, length)) : std::string());
    }
    case PLIST_KEY: {
        // Key nodes become plain strings; the text the library allocates is freed once copied.
        char* text = nullptr;
        plist_get_key_val(node, &text);
        std::string value = text ? text : "";
        std::free(text);
        return PlistValue::string(std::move(value));
    }
    case PLIST_DATA: {
        char* bytes = nullptr;
        std::uint64_t length = 0;
        plist_get_data_val(node, &bytes, &length);
        // With a null buffer the range is empty, whatever length says.
        PlistValue::Data data(bytes, bytes + (bytes ? length : 0));
        std::free(bytes);
        return PlistValue::data(std::move(data));
    }
    case PLIST_DATE:
        return dateValue(node);
    case PLIST_UID: {
        std::uint64_t value = 0;
        plist_get_uid_val(node, &value);
        return PlistValue::uid(value);
    }
    case PLIST_ARRAY: {
        // Only a container that holds items spends the budget. With maxDepth 1, a root array of
        // empty arrays converts, but a non-empty inner array fails as TooDeep.
        if (depthLeft <= 0 && plist_array_get_size(node) > 0) {
            error = Error::TooDeep;
            return std::nullopt;
        }
        PlistValue::Array array;
        array.reserve(plist_array_get_size(node));
        // The library finds an item of a parsed binary list by walking from the
        // first one, so reading by index would take quadratic time.
        plist_array_iter iterator = nullptr;
        plist_array_new_iter(node, &iterator);
        bool complete = true;
        while (complete) {
            plist_t element = nullptr;
            plist_array_next_item(node, iterator, &element);
            if (!element)
                break;
            auto item = convert(element, depthLeft - 1, error);
            if (item)
                array.push_back(std::move(*item));
            // The first failed item ends the loop; error already holds its cause, and the partial
            // array is dropped.
            complete = item.has_value();
        }
        std::free(iterator);
        if (!complete)
            return std::nullopt;
        return PlistValue::array(std::move(array));
    }
    case PLIST_DICT: {
        if (depthLeft <= 0 && plist_dict_get_size(node) > 0) {
            error = Error::TooDeep;
            return std::nullopt;
        }
        PlistValue::Dictionary dictionary;
        plist_dict_iter iterator = nullptr;
        plist_dict_new_iter(node, &iterator);
        bool complete = true;
        while (complete) {
            char* key = nullptr;
            plist_t item = nullptr;
            plist_dict_next_item(node, iterator, &key, &item);
            // A null item ends the iteration; a key may still have been handed out, so it is
            // freed.
            if (!item) {
                std::free(key);
                break;
            }
            auto value = convert(item, depthLeft - 1, error);
            // A null key is stored as the empty string, and insert_or_assign keeps the last value
            // of a repeated key.
            if (value)
                dictionary.insert_or_assign(key ? key : "", std::move(*value));
            complete = value.has_value();
            std::free(key);
        }
        std::free(iterator);
        if (!complete)
            return std::nullopt;
        return PlistValue::dictionary(std::move(dictionary));
    }
    default:
        // Node types with no PlistValue counterpart fail the whole read.
        error = Error::Malformed;
        return std::nullopt;
    }
}

} // namespace

Result<PlistValue, Error> PropertyListReader::readFile(const std::filesystem::path& path, Limits limits)
{
    auto bytes = BoundedFile::read(path, limits.maxBytes);
    if (!bytes) {
        // NotFound and TooLarge map one to one; Unreadable, and any value the switch does not
        // list, becomes Unreadable.
        switch (bytes.error()) {
        case BoundedFile::Error::NotFound:
            return Result<PlistValue, Error>::failure(Error::NotFound);
        case BoundedFile::Error::TooLarge:
            return Result<PlistValue, Error>::failure(Error::TooLarge);
        case BoundedFile::Error::Unreadable:
            break;
        }
        return Result<PlistValue, Error>::failure(Error::Unreadable);
    }
    return parse(bytes.value(), limits);
}

Result<PlistValue, Error> PropertyListReader::parse(std::string_view bytes, Limits limits)
{
    // The library takes sizes as 32-bit counts. Capping the limit here lets the bounds check
    // refuse anything larger, which keeps the casts below exact.
    limits.maxBytes = std::min<std::size_t>(limits.maxBytes, std::numeric_limits<std::uint32_t>::max());
    // Empty input is Malformed without reaching either parser.
    if (bytes.empty())
        return Result<PlistValue, Error>::failure(Error::Malformed);
    // Depth, value count and NUL keys are checked first, because the library would otherwise
    // recurse or expand shared references without limit.
    if (auto error = PropertyListBounds::check(bytes, limits))
        return Result<PlistValue, Error>::failure(*error);

    plist_t root = nullptr;
    // Anything not starting with the binary header goes to the XML parser, including text that is
    // neither format.
    if (PropertyListBounds::isBinary(bytes))
        plist_from_bin(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &root);
    else
        plist_from_xml(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &root);
    NodePointer owner(root);
    if (!root)
        return Result<PlistValue, Error>::failure(Error::Malformed);
    // convert overwrites this whenever it fails, with TooDeep or Malformed.
    Error error = Error::Malformed;
    // The root gets the whole budget: with maxDepth 0, any non-empty root container fails as
    // TooDeep.
    auto value = convert(root, limits.maxDepth, error);
    if (!value)
        return Result<PlistValue, Error>::failure(error);
    return Result<PlistValue, Error>::success(std::move(*value));
}

const char* PropertyListReader::describe(Error error)
{
    switch (error) {
    case Error::NotFound:
        return "no such file";
    case Error::Unreadable:
        return "unreadable";
    case Error::TooLarge:
        return "too large";
    case Error::TooDeep:
        return "nested too deeply";
    case Error::Malformed:
        return "not a property list";
    }
    // Reached only for a value outside the enumeration.
    return "unknown error";
}

} // namespace tolvane
