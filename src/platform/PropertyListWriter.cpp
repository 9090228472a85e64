#include "platform/PropertyListWriter.h"

#include "platform/UnicodeText.h"

#include <plist/plist.h>

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace tolvane {

namespace {

struct NodeDeleter {
    void operator()(void* node) const { plist_free(node); }
};
using NodePointer = std::unique_ptr<void, NodeDeleter>;

// The library's constructors make neither an unsigned integer above INT64_MAX
// nor a date further than 68 years from 2001 (nor one finer than a
// microsecond); it reads both from a binary list made of that one value:
// header, the object, a one-entry offset table, trailer.
plist_t singleValueNode(std::uint8_t marker, std::string_view payload)
{
    std::string encoded = "bplist00";
    encoded += static_cast<char>(marker);
    encoded += payload;
    const std::uint64_t tableOffset = encoded.size();
    encoded += static_cast<char>(8);
    const std::uint64_t trailer[] = {1, 0, tableOffset};  // objects, top object, table offset
    encoded += std::string(6, '\0');
    encoded += static_cast<char>(1);  // offset width
    encoded += static_cast<char>(1);  // reference width
    for (std::uint64_t field : trailer)
        for (int shift = 56; shift >= 0; shift -= 8)
            encoded += static_cast<char>((field >> shift) & 0xFF);
    plist_t node = nullptr;
    plist_from_bin(encoded.data(), static_cast<std::uint32_t>(encoded.size()), &node);
    return node;
}

std::string bigEndian(std::uint64_t value)
{
    std::string bytes;
    for (int shift = 56; shift >= 0; shift -= 8)
        bytes += static_cast<char>((value >> shift) & 0xFF);
    return bytes;
}

plist_t toNode(const PlistValue& value)
{
    switch (value.type()) {
    case PlistValue::Type::Boolean:
        return plist_new_bool(*value.asBool() ? 1 : 0);
    case PlistValue::Type::Integer:
        if (auto integer = value.asInteger())
            return plist_new_uint(static_cast<std::uint64_t>(*integer));
        return singleValueNode(0x14, std::string(8, '\0') + bigEndian(*value.asUnsignedInteger()));
    case PlistValue::Type::Real:
        return plist_new_real(*value.asReal());
    // The library encodes malformed UTF-8 into binary lists that no reader,
    // itself included, can read back; such text may come from another file.
    case PlistValue::Type::String:
        return plist_new_string(UnicodeText::validUtf8(*value.asString()).c_str());
    case PlistValue::Type::Data: {
        const auto& data = *value.asData();
        return plist_new_data(reinterpret_cast<const char*>(data.data()), data.size());
    }
    case PlistValue::Type::Date:
        return singleValueNode(0x33, bigEndian(std::bit_cast<std::uint64_t>(value.asDate()->secondsSinceReferenceDate)));
    case PlistValue::Type::Uid:
        return plist_new_uid(value.asUid()->value);
    case PlistValue::Type::Array: {
        plist_t array = plist_new_array();
        for (const auto& item : *value.asArray())
            plist_array_append_item(array, toNode(item));
        return array;
    }
    case PlistValue::Type::Dictionary: {
        plist_t dictionary = plist_new_dict();
        for (const auto& [key, item] : *value.asDictionary())
            plist_dict_set_item(dictionary, UnicodeText::validUtf8(key).c_str(), toNode(item));
        return dictionary;
    }
    }
    return nullptr;
}

} // namespace

std::string PropertyListWriter::serialize(const PlistValue& value, Format format)
{
    NodePointer root(toNode(value));
    char* bytes = nullptr;
    std::uint32_t length = 0;
    if (format == Format::Xml)
        plist_to_xml(root.get(), &bytes, &length);
    else
        plist_to_bin(root.get(), &bytes, &length);
    std::string encoded = bytes ? std::string(bytes, length) : std::string();
    std::free(bytes);
    return encoded;
}

Result<std::monostate, AtomicFile::Error> PropertyListWriter::writeAtomically(
    const std::filesystem::path& path, const PlistValue& value, Format format)
{
    return AtomicFile::write(path, serialize(value, format));
}

} // namespace tolvane
