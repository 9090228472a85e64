/*
 * Parses macOS bookmark blobs without trusting any of their numbers. Bookmark::open checks the
 * header, restricts reads to the data area and walks the chain of tables of contents to choose
 * one. resolve then uses that table's path-components array when a record has that key. Otherwise
 * it uses the first non-volume record that holds a local file URL. volumePath instead reads the
 * volume path string record. Item payloads are views into the caller's blob, which must stay alive
 * while they are used.
 */
#include "platform/BookmarkResolver.h"

#include "platform/BookmarkFormat.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <optional>
#include <utility>
#include <string_view>
#include <tuple>
#include <vector>

namespace tolvane {

namespace {

using Error = BookmarkResolver::Error;
template <typename T>
using Answer = Result<T, Error>;

// The item's type word and a view of its payload inside the blob.
struct Item {
    uint32_t type;
    std::span<const uint8_t> payload;

    std::string_view text() const
    {
        return {reinterpret_cast<const char*>(payload.data()), payload.size()};
    }
};

// Assembles the word byte by byte, so the result is little-endian on any host; for example, bytes
// 01 00 00 10 give 0x10000001. memcpy avoids an unaligned load. The caller must ensure that offset
// + 4 lies within bytes.
uint32_t readWord(std::span<const uint8_t> bytes, std::size_t offset)
{
    uint8_t b[4];
    std::memcpy(b, bytes.data() + offset, 4);
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

// A blob whose header and chain of tables have been checked. Every later read
// is bounds-checked against the data area, so offsets taken from the blob can
// never reach outside it.
class Bookmark {
public:
    static Answer<Bookmark> open(std::span<const uint8_t> blob)
    {
        using F = BookmarkFormat;
        if (blob.size() > BookmarkResolver::kMaxBlobSize)
            return Answer<Bookmark>::failure(Error::TooLarge);
        if (blob.size() < F::kHeaderSize || std::memcmp(blob.data(), F::kMagic, 4) != 0)
            return Answer<Bookmark>::failure(Error::BadHeader);
        const uint32_t total = readWord(blob, 4);
        // The total length is the word at 4 and the data area's offset is the word at 12. Writers
        // put 48 there, right after the header.
        const uint32_t dataOffset = readWord(blob, 12);
        // The reserved header bytes vary between writers, so only the lengths are checked.
        if (total > blob.size() || dataOffset < 16 || uint64_t(dataOffset) + 4 > total)
            return Answer<Bookmark>::failure(Error::BadHeader);

        // Requiring dataOffset + 4 ≤ total guarantees that the data area holds at least its first
        // word, which locates the first table.
        Bookmark bookmark(blob.subspan(dataOffset, total - dataOffset));
        if (auto error = bookmark.findMainTable())
            return Answer<Bookmark>::failure(*error);
        return Answer<Bookmark>::success(bookmark);
    }

    std::size_t recordCount() const { return tableCount_; }
    // A record is three words. The reader uses only the key at +0 and the item offset at +4.
    uint32_t recordKey(std::size_t index) const { return word(recordAt(index)); }
    uint32_t recordOffset(std::size_t index) const { return word(recordAt(index) + 4); }

    // Linear search of the chosen table only; the first record with a matching key wins.
    std::optional<uint32_t> find(uint32_t key) const
    {
        for (std::size_t i = 0; i < tableCount_; ++i) {
            if (recordKey(i) == key)
                return recordOffset(i);
        }
        return std::nullopt;
    }

    // Sums are taken in 64 bits so a huge offset cannot wrap around. Requiring start ≤ size also
    // keeps the length and type words in bounds. Example: offset 100 in a 104-byte area gives
    // start 108, which is BadItem.
    Answer<Item> item(uint32_t offset) const
    {
        const uint64_t start = uint64_t(offset) + BookmarkFormat::kItemHeaderSize;
        if (start > data_.size())
            return Answer<Item>::failure(Error::BadItem);
        const uint32_t length = word(offset);
        if (start + length > data_.size())
            return Answer<Item>::failure(Error::BadItem);
        return Answer<Item>::success({word(offset + 4), data_.subspan(start, length)});
    }

    // A readable item whose type differs from expectedType also answers BadItem.
    Answer<Item> item(uint32_t offset, uint32_t expectedType) const
    {
        auto answer = item(offset);
        if (answer.ok() && answer.value().type != expectedType)
            return Answer<Item>::failure(Error::BadItem);
        return answer;
    }

private:
    explicit Bookmark(std::span<const uint8_t> data) : data_(data) {}

    uint32_t word(std::size_t offset) const { return readWord(data_, offset); }
    // index must be below tableCount_, whose records findMainTable has already checked to lie
    // inside the data area.
    std::size_t recordAt(std::size_t index) const
    {
        return table_ + BookmarkFormat::kTocHeaderSize + index * BookmarkFormat::kTocRecordSize;
    }

    // Walks the whole chain so that a chain that loops or runs off the end is
    // refused, and keeps the table that describes the target itself (the first
    // one when none says so).
    std::optional<Error> findMainTable()
    {
        using F = BookmarkFormat;
        // Remembering the offsets already visited catches a chain that loops. The cap of
        // kMaxTables tables bounds the walk even when every offset is new.
        std::vector<uint32_t> visited;
        std::optional<std::pair<std::size_t, uint32_t>> first, main;
        // The chain starts at the data area's first word. Each table's next offset is its word at
        // +12, and 0 ends the chain.
        for (uint32_t offset = word(0); offset != 0; offset = word(offset + 12)) {
            if (std::find(visited.begin(), visited.end(), offset) != visited.end()
                || visited.size() == BookmarkResolver::kMaxTables)
                return Error::BadTable;
            visited.push_back(offset);
            // The 20-byte table header must fit and carry the table magic before any of its words
            // are trusted.
            if (uint64_t(offset) + F::kTocHeaderSize > data_.size() || word(offset + 4) != F::kTocMagic)
                return Error::BadTable;
            const uint32_t count = word(offset + 16);
            // All count records must fit. For example, a table at offset 60 with 3 records needs
            // 60 + 20 + 36 = 116 bytes.
            if (uint64_t(offset) + F::kTocHeaderSize + uint64_t(count) * F::kTocRecordSize > data_.size())
                return Error::BadTable;
            if (!first)
                first = {offset, count};
            // The identifier sits at +8. The first table marked as the main one is kept even if
            // more follow.
            if (!main && word(offset + 8) == F::kMainTocIdentifier)
                main = {offset, count};
        }
        if (!first)
            return Error::BadTable;
        std::tie(table_, tableCount_) = main ? *main : *first;
        return std::nullopt;
    }

    std::span<const uint8_t> data_;
    std::size_t table_ = 0;
    std::size_t tableCount_ = 0;
};

// Refuses empty names, "." and "..", and names containing "/" or NUL, since each of these would
// change which path is meant.
bool isPlainComponent(std::string_view name)
{
    return !name.empty() && name != "." && name != ".."
        && name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

// Appends "/name", refusing names that would change the path's meaning and
// paths that grow past any real one.
bool appendComponent(std::string& path, std::string_view name)
{
    // The length check counts the separating slash, so the path never exceeds kMaxPathLength.
    if (!isPlainComponent(name) || path.size() + 1 + name.size() > BookmarkResolver::kMaxPathLength)
        return false;
    path += '/';
    path += name;
    return true;
}

// The array's payload is a list of 4-byte item offsets, each of which must point to a string. For
// example, "Users" and "me" give "/Users/me", and an empty array gives "/".
Answer<std::string> pathFromComponents(const Bookmark& bookmark, uint32_t arrayOffset)
{
    auto array = bookmark.item(arrayOffset, BookmarkFormat::kArray);
    if (!array.ok())
        return Answer<std::string>::failure(array.error());
    const auto offsets = array.value().payload;
    if (offsets.size() % 4 != 0)
        return Answer<std::string>::failure(Error::BadItem);

    std::string path;
    // Only strings are accepted as elements, so an array that holds itself is
    // refused at once rather than followed.
    for (std::size_t i = 0; i < offsets.size(); i += 4) {
        auto component = bookmark.item(readWord(offsets, i), BookmarkFormat::kString);
        if (!component.ok())
            return Answer<std::string>::failure(component.error());
        if (!appendComponent(path, component.value().text()))
            return Answer<std::string>::failure(Error::BadPath);
    }
    return Answer<std::string>::success(path.empty() ? "/" : path);
}

// Returns the digit's value, or -1 for anything that is not a hexadecimal digit.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// An escape that is cut short or not hexadecimal makes the whole text invalid. For example,
// "b%20c" gives "b c", while "a%2" and "%zz" give nothing. A decoded "%2F" becomes a real slash,
// which the caller then treats as a separator.
std::optional<std::string> percentDecoded(std::string_view text)
{
    std::string decoded;
    decoded.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            decoded += text[i];
            continue;
        }
        if (i + 2 >= text.size())
            return std::nullopt;
        const int high = hexValue(text[i + 1]), low = hexValue(text[i + 2]);
        if (high < 0 || low < 0)
            return std::nullopt;
        decoded += char(high * 16 + low);
        i += 2;
    }
    return decoded;
}

// "file:///a/b%20c/" -> "/a/b c"; any other scheme or host names no local path.
Answer<std::string> pathFromFileUrl(std::string_view url)
{
    constexpr std::string_view scheme = "file://";
    if (url.size() < scheme.size() || !std::equal(scheme.begin(), scheme.end(), url.begin(),
            [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); }))
        return Answer<std::string>::failure(Error::NoPath);
    url.remove_prefix(scheme.size());
    // Any query or fragment is dropped before the host and path are read.
    url = url.substr(0, url.find_first_of("?#"));
    const std::size_t slash = url.find('/');
    const std::string_view host = url.substr(0, slash);
    if (slash == std::string_view::npos || !(host.empty() || host == "localhost"))
        return Answer<std::string>::failure(Error::BadPath);

    const auto decoded = percentDecoded(url.substr(slash));
    if (!decoded)
        return Answer<std::string>::failure(Error::BadPath);
    std::string path;
    std::string_view rest = *decoded;
    // Splits on "/" and skips the empty names produced by "//" or a trailing slash. A decoded ".."
    // or NUL reaches appendComponent and makes the result BadPath.
    while (!rest.empty()) {
        const std::size_t end = std::min(rest.find('/'), rest.size());
        const std::string_view name = rest.substr(0, end);
        rest.remove_prefix(std::min(end + 1, rest.size()));
        if (!name.empty() && !appendComponent(path, name))
            return Answer<std::string>::failure(Error::BadPath);
    }
    return Answer<std::string>::success(path.empty() ? "/" : path);
}

// Keys 0x2000 to 0x2FFF without the string-key flag are treated as volume records. This includes
// kVolumePath and kVolumeUrl.
bool isVolumeKey(uint32_t key)
{
    return (key & 0xF000) == 0x2000 && (key & BookmarkFormat::kStringKeyFlag) == 0;
}

// Without path components, the first file URL that describes the target (not
// its volume) names it.
Answer<std::string> pathFromUrlItem(const Bookmark& bookmark)
{
    // Records that cannot be read or are not URLs are skipped, and so are non-file URLs (NoPath).
    // The first file URL decides the answer, whether it succeeds or fails.
    for (std::size_t i = 0; i < bookmark.recordCount(); ++i) {
        if (isVolumeKey(bookmark.recordKey(i)))
            continue;
        auto url = bookmark.item(bookmark.recordOffset(i));
        if (url.ok() && url.value().type == BookmarkFormat::kUrl) {
            auto path = pathFromFileUrl(url.value().text());
            if (path.ok() || path.error() != Error::NoPath)
                return path;
        }
    }
    return Answer<std::string>::failure(Error::NoPath);
}

} // namespace

// Once a components record exists, its answer is final. A malformed array does not fall back to a
// URL.
Result<std::string, BookmarkResolver::Error> BookmarkResolver::resolve(std::span<const uint8_t> blob)
{
    auto bookmark = Bookmark::open(blob);
    if (!bookmark.ok())
        return Answer<std::string>::failure(bookmark.error());
    if (auto components = bookmark.value().find(BookmarkFormat::kPathComponents))
        return pathFromComponents(bookmark.value(), *components);
    return pathFromUrlItem(bookmark.value());
}

// The path is taken whole and not split into components. It only has to be absolute, contain no
// NUL and be no longer than kMaxPathLength.
Result<std::string, BookmarkResolver::Error> BookmarkResolver::volumePath(std::span<const uint8_t> blob)
{
    auto bookmark = Bookmark::open(blob);
    if (!bookmark.ok())
        return Answer<std::string>::failure(bookmark.error());
    const auto offset = bookmark.value().find(BookmarkFormat::kVolumePath);
    if (!offset)
        return Answer<std::string>::failure(Error::NoPath);
    auto item = bookmark.value().item(*offset, BookmarkFormat::kString);
    if (!item.ok())
        return Answer<std::string>::failure(item.error());
    const std::string_view path = item.value().text();
    if (path.empty() || path.front() != '/' || path.find('\0') != std::string_view::npos
        || path.size() > kMaxPathLength)
        return Answer<std::string>::failure(Error::BadPath);
    return Answer<std::string>::success(std::string(path));
}

} // namespace tolvane
