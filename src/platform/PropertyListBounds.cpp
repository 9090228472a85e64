#include "platform/PropertyListBounds.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace tolvane {

using Error = PropertyListReader::Error;

namespace {

constexpr std::string_view kBinaryMagic = "bplist00";
constexpr std::size_t kTrailerSize = 32;

// The layout of a binary list: a header, the objects, a table of their
// offsets and a trailer that locates the table and the top object.
class BinaryList {
public:
    explicit BinaryList(std::string_view bytes) : bytes_(bytes) {}

    bool readTrailer()
    {
        if (bytes_.size() < kBinaryMagic.size() + kTrailerSize)
            return false;
        end_ = bytes_.size() - kTrailerSize;
        offsetSize_ = byte(end_ + 6);
        referenceSize_ = byte(end_ + 7);
        if (!validWidth(offsetSize_) || !validWidth(referenceSize_))
            return false;
        objectCount_ = *readUnsigned(end_ + 8, 8);
        top_ = *readUnsigned(end_ + 16, 8);
        offsetTable_ = *readUnsigned(end_ + 24, 8);
        return objectCount_ > 0 && top_ < objectCount_ && offsetTable_ <= end_
            && objectCount_ <= (end_ - offsetTable_) / offsetSize_;
    }

    std::uint64_t objectCount() const { return objectCount_; }
    std::uint64_t top() const { return top_; }

    // An array, set or dictionary: where its references start and how many there are.
    struct Container {
        std::uint64_t references = 0;
        std::uint64_t count = 0;
        // The first half of a dictionary's references are its keys.
        bool isDictionary = false;
    };

    // Nothing for a value that holds no other values (an empty container
    // included); false in the second
    // member when the object cannot be located.
    std::pair<std::optional<Container>, bool> container(std::uint64_t index) const
    {
        auto offset = readUnsigned(offsetTable_ + index * offsetSize_, offsetSize_);
        if (!offset || *offset >= end_)
            return {std::nullopt, false};
        const std::uint8_t marker = byte(*offset);
        const unsigned kind = marker >> 4;
        const bool isDictionary = kind == 0xD;
        if (kind < 0xA || kind > 0xD)
            return {std::nullopt, true};
        std::uint64_t position = *offset + 1;
        std::uint64_t count = marker & 0x0F;
        if (count == 0x0F) {
            if (position >= end_ || (byte(position) & 0xF0) != 0x10)
                return {std::nullopt, false};
            const unsigned width = 1u << (byte(position) & 0x0F);
            auto longCount = width <= 8 ? readUnsigned(position + 1, width) : std::nullopt;
            if (!longCount)
                return {std::nullopt, false};
            count = *longCount;
            position += 1 + width;
        }
        if (position > end_)
            return {std::nullopt, false};
        if (count == 0)  // holds nothing, so nests nothing
            return {std::nullopt, true};
        const std::uint64_t room = (end_ - position) / referenceSize_;
        if (count > room || (isDictionary && count > room / 2))
            return {std::nullopt, false};
        return {Container{position, isDictionary ? count * 2 : count, isDictionary}, true};
    }

    // The library aborts the process when it hands out a key whose text holds
    // a NUL, which only a UTF-16 string can carry into it.
    bool isUsableKey(std::uint64_t index) const
    {
        auto offset = readUnsigned(offsetTable_ + index * offsetSize_, offsetSize_);
        if (!offset || *offset >= end_ || (byte(*offset) >> 4) != 0x6)
            return true;
        std::uint64_t position = *offset + 1;
        std::uint64_t length = byte(*offset) & 0x0F;
        if (length == 0x0F) {
            if (position >= end_ || (byte(position) & 0xF0) != 0x10)
                return true;
            const unsigned width = 1u << (byte(position) & 0x0F);
            auto longLength = width <= 8 ? readUnsigned(position + 1, width) : std::nullopt;
            if (!longLength)
                return true;
            length = *longLength;
            position += 1 + width;
        }
        // A string that does not fit is the parser's to refuse.
        if (position > end_ || length > (end_ - position) / 2)
            return true;
        for (std::uint64_t i = 0; i < length; ++i) {
            if (byte(position + 2 * i) == 0 && byte(position + 2 * i + 1) == 0)
                return false;
        }
        return true;
    }

    std::optional<std::uint64_t> reference(const Container& container, std::uint64_t i) const
    {
        auto index = readUnsigned(container.references + i * referenceSize_, referenceSize_);
        if (!index || *index >= objectCount_)
            return std::nullopt;
        return index;
    }

private:
    // Writers use as few bytes as the largest offset or reference needs, three included.
    static bool validWidth(unsigned width) { return width >= 1 && width <= 8; }

    std::uint8_t byte(std::uint64_t position) const { return static_cast<std::uint8_t>(bytes_[position]); }

    // Big-endian, and only inside the bytes that precede the trailer (or the
    // trailer itself, which readTrailer reads).
    std::optional<std::uint64_t> readUnsigned(std::uint64_t position, unsigned width) const
    {
        if (position > bytes_.size() || width > bytes_.size() - position)
            return std::nullopt;
        std::uint64_t value = 0;
        for (unsigned i = 0; i < width; ++i)
            value = (value << 8) | byte(position + i);
        return value;
    }

    std::string_view bytes_;
    std::uint64_t end_ = 0;
    unsigned offsetSize_ = 0;
    unsigned referenceSize_ = 0;
    std::uint64_t objectCount_ = 0;
    std::uint64_t top_ = 0;
    std::uint64_t offsetTable_ = 0;
};

// The first position from position on where matches holds, jumping over
// double-quoted text as the parser does inside tags and declarations.
template <typename Matches>
std::size_t findWhereOutsideQuotes(std::string_view text, std::size_t position, Matches matches)
{
    for (std::size_t i = position; i < text.size(); ++i) {
        if (matches(i))
            return i;
        if (text[i] == '"') {
            i = text.find('"', i + 1);
            if (i == std::string_view::npos)
                return i;
        }
    }
    return std::string_view::npos;
}

std::size_t findOutsideQuotes(std::string_view text, std::size_t position, std::string_view target)
{
    return findWhereOutsideQuotes(text, position, [&](std::size_t i) { return text.substr(i).starts_with(target); });
}

std::size_t findAnyOutsideQuotes(std::string_view text, std::size_t position, std::string_view characters)
{
    return findWhereOutsideQuotes(text, position, [&](std::size_t i) { return characters.find(text[i]) != std::string_view::npos; });
}

std::size_t skipDoctype(std::string_view text, std::size_t position)
{
    const std::size_t stop = findAnyOutsideQuotes(text, position, "[>");
    if (stop == std::string_view::npos || text[stop] == '>')
        return stop;
    const std::size_t end = findOutsideQuotes(text, stop, "]>");
    return end == std::string_view::npos ? end : end + 1;
}

} // namespace

bool PropertyListBounds::isBinary(std::string_view bytes)
{
    return bytes.substr(0, kBinaryMagic.size()) == kBinaryMagic;
}

std::optional<Error> PropertyListBounds::check(std::string_view bytes, const PropertyListLimits& limits)
{
    if (bytes.size() > limits.maxBytes)
        return Error::TooLarge;
    return isBinary(bytes) ? checkBinary(bytes, limits) : checkXml(bytes, limits);
}

std::optional<Error> PropertyListBounds::checkBinary(std::string_view bytes, const PropertyListLimits& limits)
{
    BinaryList list(bytes);
    if (!list.readTrailer())
        return Error::Malformed;

    // Depth-first over the containers, each one measured once: its height (the
    // longest chain of containers below and including it) and the number of
    // values it expands to. A container met again while it is still open is a
    // cycle.
    enum : std::uint8_t { Unvisited, Open, Done };
    const std::size_t count = list.objectCount();
    std::vector<std::uint8_t> state(count, Unvisited);
    std::vector<std::uint16_t> heights(count, 0);
    std::vector<std::uint32_t> sizes(count, 0);
    std::vector<bool> keysChecked(count, false);

    const std::uint64_t maxDepth = std::clamp(limits.maxDepth, 0, 0xFFFF);
    const std::uint64_t maxValues = std::min<std::uint64_t>(limits.maxValues, 0xFFFFFFFE);

    struct Frame {
        std::uint64_t index;
        BinaryList::Container container;
        std::uint64_t next = 0;
        std::uint64_t height = 1;
        std::uint64_t values = 1;
    };
    std::vector<Frame> stack;

    auto [topContainer, located] = list.container(list.top());
    if (!located)
        return Error::Malformed;
    if (!topContainer)
        return std::nullopt;
    stack.push_back(Frame{list.top(), *topContainer});
    state[list.top()] = Open;

    while (!stack.empty()) {
        Frame& frame = stack.back();
        if (frame.values > maxValues)
            return Error::TooLarge;
        if (stack.size() - 1 + frame.height > maxDepth)
            return Error::TooDeep;
        if (frame.next == frame.container.count) {
            state[frame.index] = Done;
            heights[frame.index] = static_cast<std::uint16_t>(frame.height);
            sizes[frame.index] = static_cast<std::uint32_t>(frame.values);
            const Frame done = frame;
            stack.pop_back();
            if (!stack.empty()) {
                stack.back().height = std::max(stack.back().height, done.height + 1);
                stack.back().values += done.values;
            }
            continue;
        }
        const bool isKey = frame.container.isDictionary && frame.next < frame.container.count / 2;
        auto child = list.reference(frame.container, frame.next++);
        if (!child)
            return Error::Malformed;
        if (isKey && !keysChecked[*child]) {
            if (!list.isUsableKey(*child))
                return Error::Malformed;
            keysChecked[*child] = true;
        }
        if (state[*child] == Open)
            return Error::Malformed;
        if (state[*child] == Done) {
            frame.height = std::max<std::uint64_t>(frame.height, heights[*child] + 1u);
            frame.values += sizes[*child];
            continue;
        }
        auto [childContainer, childLocated] = list.container(*child);
        if (!childLocated)
            return Error::Malformed;
        if (!childContainer) {
            ++frame.values;
            continue;
        }
        state[*child] = Open;
        stack.push_back(Frame{*child, *childContainer});
    }
    return std::nullopt;
}

std::optional<Error> PropertyListBounds::checkXml(std::string_view text, const PropertyListLimits& limits)
{
    // Follows the parser's own reading of markup: what it skips (declarations,
    // comments, character data) is skipped here, and every element it would
    // build counts. Where the parser would stop with an error the count goes
    // on, which can only overestimate.
    constexpr auto npos = std::string_view::npos;
    const std::size_t maxDepth = static_cast<std::size_t>(std::max(limits.maxDepth, 0));
    std::size_t depth = 0;
    std::size_t values = 0;
    std::size_t i = 0;
    while ((i = text.find('<', i)) != npos && ++i < text.size()) {
        const std::string_view rest = text.substr(i);
        std::size_t end = npos;
        if (rest.starts_with("?")) {
            end = findOutsideQuotes(text, i, "?>");
        } else if (rest.starts_with("!--")) {
            end = text.find("-->", i + 3);
            end = end == npos ? npos : end + 2;
        } else if (rest.starts_with("![CDATA[")) {
            end = text.find("]]>", i + 8);
            end = end == npos ? npos : end + 2;
        } else if (rest.starts_with("!DOCTYPE")) {
            end = skipDoctype(text, i + 8);
        } else if (rest.starts_with("!")) {
            continue;
        } else {
            const std::size_t nameEnd = text.find_first_of(" \r\n\t<>", i);
            if (nameEnd == npos)
                return std::nullopt;
            end = text[nameEnd] == '>' ? nameEnd : findAnyOutsideQuotes(text, nameEnd, "<>");
            if (end == npos)
                return std::nullopt;
            if (text[end] != '>')
                continue;
            std::string_view name = text.substr(i, nameEnd - i);
            const bool empty = text[end - 1] == '/';
            if (empty && name.ends_with('/'))
                name.remove_suffix(1);
            if (name == "/dict" || name == "/array") {
                if (depth > 0)
                    --depth;
            } else if (!name.starts_with('/') && name != "plist" && name != "key") {
                if (++values > limits.maxValues)
                    return Error::TooLarge;
                if ((name == "dict" || name == "array") && !empty && ++depth > maxDepth)
                    return Error::TooDeep;
            }
        }
        if (end == npos)
            return std::nullopt;
        i = end + 1;
    }
    return std::nullopt;
}

} // namespace tolvane
