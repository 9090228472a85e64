/*
 * Builds a bookmark blob that BookmarkResolver can read back. A DataArea collects a string item
 * for each lexical path component, an array of their offsets, and the volume's path and file URL.
 * finish then appends a single main table whose records point at those items. The 48-byte header
 * records the blob's total length, the version and the data area's offset.
 */
#include "platform/BookmarkWriter.h"

#include "platform/BookmarkFormat.h"

#include <algorithm>
#include <cctype>
#include <span>
#include <string_view>
#include <utility>

namespace tolvane {

namespace {

using F = BookmarkFormat;

// Appends value as four little-endian bytes, the order the resolver's readWord expects.
void appendWord(std::vector<uint8_t>& bytes, uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        bytes.push_back(uint8_t(value >> shift));
}

// Overwrites four bytes already present at offset. The caller must have reserved them.
void putWord(std::vector<uint8_t>& bytes, std::size_t offset, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[offset + i] = uint8_t(value >> (8 * i));
}

// The data area: its first word locates the table, items follow it.
class DataArea {
public:
    // Reserves the first word, which finish later patches with the table's offset.
    DataArea() { appendWord(bytes_, 0); }

    // Returns the item's offset from the start of the data area. Each item is padded to a 4-byte
    // boundary, so "Lib" takes 8 + 3 + 1 = 12 bytes.
    uint32_t add(uint32_t type, std::span<const uint8_t> payload)
    {
        const auto offset = uint32_t(bytes_.size());
        appendWord(bytes_, uint32_t(payload.size()));
        appendWord(bytes_, type);
        bytes_.insert(bytes_.end(), payload.begin(), payload.end());
        while (bytes_.size() % 4 != 0)
            bytes_.push_back(0);
        return offset;
    }

    uint32_t addText(uint32_t type, std::string_view text)
    {
        return add(type, {reinterpret_cast<const uint8_t*>(text.data()), text.size()});
    }

    // One table holding `records` (key, item offset), which must be in key order.
    void finish(const std::vector<std::pair<uint32_t, uint32_t>>& records)
    {
        // The table begins at the current end, after every item, and this patches the first word
        // to point there.
        putWord(bytes_, 0, uint32_t(bytes_.size()));
        // The table's length does not count its length and magic words.
        appendWord(bytes_, uint32_t(F::kTocHeaderSize - 8 + records.size() * F::kTocRecordSize));
        appendWord(bytes_, F::kTocMagic);
        // Marks this table as the main one, and its next-table word of 0 ends the chain.
        appendWord(bytes_, F::kMainTocIdentifier);
        appendWord(bytes_, 0);
        appendWord(bytes_, uint32_t(records.size()));
        for (const auto& [key, offset] : records) {
            appendWord(bytes_, key);
            appendWord(bytes_, offset);
            // The record's third word is always written as 0.
            appendWord(bytes_, 0);
        }
    }

    const std::vector<uint8_t>& bytes() const { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
};

// Example: "/a/./b//../c/" gives ["a", "c"]. A ".." with nothing before it is dropped, so "/../x"
// gives ["x"].
std::vector<std::string> componentsOf(std::string_view path)
{
    std::vector<std::string> components;
    while (!path.empty()) {
        const std::size_t end = std::min(path.find('/'), path.size());
        const std::string_view name = path.substr(0, end);
        path.remove_prefix(std::min(end + 1, path.size()));
        if (name == "..") {
            if (!components.empty())
                components.pop_back();
        } else if (!name.empty() && name != ".") {
            components.emplace_back(name);
        }
    }
    return components;
}

// Joins the first count components with a leading slash each; zero components give "/".
std::string joined(const std::vector<std::string>& components, std::size_t count)
{
    std::string path;
    for (std::size_t i = 0; i < count; ++i)
        path += "/" + components[i];
    return path.empty() ? "/" : path;
}

std::string fileUrl(const std::string& path)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string url = "file://";
    for (const unsigned char c : path) {
        if (std::isalnum(c) || std::string_view("/-._~").find(char(c)) != std::string_view::npos) {
            url += char(c);
        } else {
            url += '%';
            url += hex[c >> 4];
            url += hex[c & 15];
        }
    }
    if (url.back() != '/')
        url += '/';
    return url;
}

} // namespace

std::vector<uint8_t> BookmarkWriter::bookmarkForPath(const std::string& absolutePath,
                                                     const std::string& volumePath)
{
    const auto components = componentsOf(absolutePath);
    std::string volume = volumePath;
    // Example: "/Volumes/Disk/Lib" gives the volume "/Volumes/Disk", while "/Users/me/Lib" and a
    // bare "/Volumes" give "/".
    if (volume.empty())
        volume = components.size() >= 2 && components[0] == "Volumes" ? joined(components, 2) : "/";

    DataArea data;
    std::vector<uint8_t> offsets;
    for (const auto& name : components)
        appendWord(offsets, data.addText(F::kString, name));
    const uint32_t path = data.add(F::kArray, offsets);
    const uint32_t volumeName = data.addText(F::kString, volume);
    const uint32_t volumeUrl = data.addText(F::kUrl, fileUrl(volume));
    // The records are listed in ascending key order, as finish requires.
    data.finish({{F::kPathComponents, path}, {F::kVolumePath, volumeName}, {F::kVolumeUrl, volumeUrl}});

    // The header is the magic, the total length (header plus data area), the version and the data
    // offset, zero-padded to kHeaderSize.
    std::vector<uint8_t> blob(F::kMagic, F::kMagic + 4);
    appendWord(blob, uint32_t(F::kHeaderSize + data.bytes().size()));
    appendWord(blob, F::kVersion);
    appendWord(blob, uint32_t(F::kHeaderSize));
    blob.resize(F::kHeaderSize, 0);
    blob.insert(blob.end(), data.bytes().begin(), data.bytes().end());
    return blob;
}

} // namespace tolvane
