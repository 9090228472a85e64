/*
 * Tests PropertyListReader on real and hostile sample files and on inputs built by hand, checking
 * both what it parses and which Error it gives. Helpers assemble binary lists byte by byte and
 * deeply nested XML, so depth, cycles, shared references and size limits can be hit exactly, and
 * depthOf measures nesting the way the limits count it. Round trips through PropertyListWriter
 * check that a parsed value survives being written again. Tests that need the shared fixtures
 * folder skip when it is missing.
 */
#include "platform/PropertyListReader.h"
#include "platform/PropertyListWriter.h"
#include "support/Skip.h"
#include "support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

namespace tolvane {
namespace {

using Error = PropertyListReader::Error;

const std::filesystem::path kFixtures = std::filesystem::path(TOLVANE_FIXTURES_DIR);

void writeFile(const std::filesystem::path& path, std::string_view bytes)
{
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::filesystem::path> fixtureFiles(const std::string& folder)
{
    std::vector<std::filesystem::path> files;
    std::error_code error;
    // The error_code turns a missing folder into an empty list rather than an exception, which the
    // callers' ASSERT_FALSE then reports.
    for (const auto& entry : std::filesystem::directory_iterator(kFixtures / folder, error))
        files.push_back(entry.path());
    // Sorting fixes the order of files, and of traced names, from run to run.
    std::sort(files.begin(), files.end());
    return files;
}

#define SKIP_WITHOUT_FIXTURES()                                                                  \
    if (!std::filesystem::exists(kFixtures))                                                     \
    TOLVANE_SKIP() << "sample files not found at " << kFixtures << " (the shared fixtures folder)"

// A binary list from its objects (each one's encoded bytes), with four-byte
// offsets and references; object 0 is the top.
std::string binaryList(const std::vector<std::string>& objects)
{
    // Writes value in width bytes, most significant first: bigEndian(258, 4) gives 00 00 01 02.
    auto bigEndian = [](std::uint64_t value, int width) {
        std::string bytes;
        for (int shift = (width - 1) * 8; shift >= 0; shift -= 8)
            bytes += static_cast<char>((value >> shift) & 0xFF);
        return bytes;
    };
    std::string list = "bplist00";
    std::vector<std::uint64_t> offsets;
    for (const auto& object : objects) {
        // Offsets count from the first byte of the file, header included, so the first object sits
        // at 8.
        offsets.push_back(list.size());
        list += object;
    }
    const std::uint64_t table = list.size();
    for (auto offset : offsets)
        list += bigEndian(offset, 4);
    // The trailer: six unused bytes, offset size 4 and reference size 4, then the object count,
    // top object 0 and the offset table's position, each in eight bytes.
    list += std::string(6, '\0') + '\x04' + '\x04';
    list += bigEndian(objects.size(), 8) + bigEndian(0, 8) + bigEndian(table, 8);
    return list;
}

// An array (or, with marker 0xD0, a dictionary) referring to the given objects.
std::string container(const std::vector<std::uint32_t>& references, std::uint8_t marker = 0xA0)
{
    // A dictionary's references list all keys and then all values, so its entry count is half of
    // them.
    const std::size_t count = marker == 0xD0 ? references.size() / 2 : references.size();
    std::string bytes;
    // Counts below 15 fit in the marker's low four bits; larger ones set those bits to 0x0F and
    // follow with an integer object, 0x12 and four bytes, holding the count.
    if (count < 15) {
        bytes += static_cast<char>(marker | count);
    } else {
        bytes += static_cast<char>(marker | 0x0F);
        bytes += '\x12';
        for (int shift = 24; shift >= 0; shift -= 8)
            bytes += static_cast<char>((count >> shift) & 0xFF);
    }
    // Each reference takes four bytes, matching the reference size written in the trailer.
    for (auto reference : references)
        for (int shift = 24; shift >= 0; shift -= 8)
            bytes += static_cast<char>((reference >> shift) & 0xFF);
    return bytes;
}

// Arrays nested depth deep around an empty one, which adds no level.
std::string nestedBinary(int depth)
{
    // Object i refers to object i + 1, so nestedBinary(2) is two arrays around the empty one at
    // index 2, a depth of 2 by depthOf.
    std::vector<std::string> objects;
    for (int i = 0; i < depth; ++i)
        objects.push_back(container({static_cast<std::uint32_t>(i + 1)}));
    objects.push_back(container({}));
    return binaryList(objects);
}

// nestedXml(2, "x") puts <array><array>x</array></array> inside the plist element.
std::string nestedXml(int depth, std::string_view innermost = "")
{
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">";
    for (int i = 0; i < depth; ++i)
        xml += "<array>";
    xml += innermost;
    for (int i = 0; i < depth; ++i)
        xml += "</array>";
    return xml + "</plist>";
}

// Counts only containers that hold something: scalars and empty containers are 0, and an array
// holding an array holding true is 2.
int depthOf(const PlistValue& value)
{
    int deepest = 0;
    if (const auto* array = value.asArray())
        for (const auto& item : *array)
            deepest = std::max(deepest, depthOf(item));
    if (const auto* dictionary = value.asDictionary())
        for (const auto& [key, item] : *dictionary)
            deepest = std::max(deepest, depthOf(item));
    const bool holdsSomething = (value.asArray() && !value.asArray()->empty())
        || (value.asDictionary() && !value.asDictionary()->empty());
    return holdsSomething ? deepest + 1 : 0;
}

TEST(PropertyListReaderTest, ReadsTheOwnerAndSettingsFilesOfARealLibrary)
{
    SKIP_WITHOUT_FIXTURES();
    // lock-info.plist must give a dictionary whose user and hostname are strings and whose lock
    // identifier is 16 bytes of data.
    auto lockInfo = PropertyListReader::readFile(kFixtures / "library/lock-info.plist");
    ASSERT_TRUE(lockInfo.ok());
    ASSERT_TRUE(lockInfo.value().isDictionary());
    ASSERT_NE(lockInfo.value().find("user"), nullptr);
    EXPECT_EQ(*lockInfo.value().find("user")->asString(), "vjeux");
    EXPECT_EQ(*lockInfo.value().find("hostname")->asString(), "vjeux-mac.local");
    ASSERT_NE(lockInfo.value().find("FFFileLockIdentifier")->asData(), nullptr);
    EXPECT_EQ(lockInfo.value().find("FFFileLockIdentifier")->asData()->size(), 16u);

    auto settings = PropertyListReader::readFile(kFixtures / "library/Settings.plist");
    ASSERT_TRUE(settings.ok());
    EXPECT_TRUE(settings.value().isDictionary());
}

TEST(PropertyListReaderTest, ParsesEveryValidSampleAndKeepsItThroughBothEncodings)
{
    SKIP_WITHOUT_FIXTURES();
    auto files = fixtureFiles("plist/valid");
    ASSERT_FALSE(files.empty());
    for (const auto& file : files) {
        SCOPED_TRACE(file.filename().string());
        auto value = PropertyListReader::readFile(file);
        ASSERT_TRUE(value.ok()) << PropertyListReader::describe(value.error());
        // The binary round trip must give back an equal value; the XML one is only required to
        // parse.
        auto binary = PropertyListReader::parse(PropertyListWriter::serialize(value.value(), PropertyListWriter::Format::Binary));
        ASSERT_TRUE(binary.ok());
        EXPECT_TRUE(binary.value() == value.value());
        auto xml = PropertyListReader::parse(PropertyListWriter::serialize(value.value(), PropertyListWriter::Format::Xml));
        EXPECT_TRUE(xml.ok());
    }
}

TEST(PropertyListReaderTest, AnswersEveryHostileSampleWithoutCrashing)
{
    SKIP_WITHOUT_FIXTURES();
    auto files = fixtureFiles("plist/hostile");
    ASSERT_FALSE(files.empty());
    int values = 0;
    for (const auto& file : files) {
        SCOPED_TRACE(file.filename().string());
        auto result = PropertyListReader::readFile(file);
        if (result.ok()) {
            ++values;
            // A hostile file may parse, but then its nesting must stay within the default
            // maxDepth; a refusal must never be NotFound, since the file exists.
            EXPECT_LE(depthOf(result.value()), PropertyListLimits{}.maxDepth);
        } else {
            EXPECT_NE(result.error(), Error::NotFound);
        }
    }
    // At least one hostile sample must be refused.
    EXPECT_LT(values, static_cast<int>(files.size()));
}

TEST(PropertyListReaderTest, ReadsStringsHoldingANulUpToIt)
{
    using namespace std::string_literals;
    // The same list in three encodings, its only string holding "ab", a NUL and "cd"; each must
    // read as "ab".
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"XML", "<?xml version=\"1.0\"?><plist version=\"1.0\"><array><string>ab\0cd</string></array></plist>"s},
        {"UTF-16", binaryList({container({1}), "\x64\0a\0b\0\0\0c"s})},
        {"ASCII", binaryList({container({1}), "\x55" "ab\0cd"s})},
    };
    for (const auto& [name, bytes] : cases) {
        auto result = PropertyListReader::parse(bytes);
        ASSERT_TRUE(result.ok()) << name;
        EXPECT_EQ(result.value(), PlistValue::array({PlistValue::string("ab")})) << name;
    }
    // A key cannot be read up to its NUL without the parser aborting first.
    const std::string value = "\x51v";
    // A one-entry dictionary whose key is object 1 and whose value is object 2.
    auto keyed = [&](const std::string& key) { return binaryList({container({1, 2}, 0xD0), key, value}); };
    // A key with a NUL inside is Malformed, while the same key with b in place of the NUL reads as
    // "ab".
    EXPECT_EQ(PropertyListReader::parse(keyed("\x62\0a\0\0"s)).error(), Error::Malformed);
    EXPECT_EQ(PropertyListReader::parse(keyed("\x62\0a\0b"s)).value(),
              PlistValue::dictionary({{"ab", PlistValue::string("v")}}));
}

TEST(PropertyListReaderTest, TellsWhyAFileCannotBeRead)
{
    test::TemporaryDirectory folder;
    writeFile(folder / "plain", "not a property list");
    writeFile(folder / "empty", "");
    writeFile(folder / "truncated", PropertyListWriter::serialize(PlistValue(), PropertyListWriter::Format::Binary).substr(0, 20));
    std::filesystem::create_directory(folder / "folder");
    // The folder and the FIFO exist yet cannot be read as files, so both must give Unreadable, not
    // NotFound.
    ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0600), 0);

    // A path below a plain file, such as plain/below, counts as NotFound like a missing one.
    const std::pair<std::string, Error> cases[] = {
        {"missing", Error::NotFound},
        {"plain/below", Error::NotFound},
        {"folder", Error::Unreadable},
        {"fifo", Error::Unreadable},
        {"plain", Error::Malformed},
        {"empty", Error::Malformed},
        {"truncated", Error::Malformed},
    };
    for (const auto& [name, expected] : cases) {
        SCOPED_TRACE(name);
        auto result = PropertyListReader::readFile(folder / name);
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error(), expected);
    }
}

TEST(PropertyListReaderTest, RefusesFilesLargerThanTheLimitWhateverTheirSizeClaims)
{
    test::TemporaryDirectory folder;
    PlistValue value;
    value.set("text", PlistValue::string(std::string(1000, 'x')));
    const std::string bytes = PropertyListWriter::serialize(value, PropertyListWriter::Format::Xml);
    writeFile(folder / "list.plist", bytes);

    PropertyListLimits exact;
    // A limit equal to the file's size still reads; one byte less gives TooLarge, both from the
    // file and from parse on the bytes.
    exact.maxBytes = bytes.size();
    EXPECT_TRUE(PropertyListReader::readFile(folder / "list.plist", exact).ok());

    PropertyListLimits smaller;
    smaller.maxBytes = bytes.size() - 1;
    auto result = PropertyListReader::readFile(folder / "list.plist", smaller);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), Error::TooLarge);
    EXPECT_EQ(PropertyListReader::parse(bytes, smaller).error(), Error::TooLarge);

    // A file whose size (zero) says nothing about its contents is read all the same.
    EXPECT_EQ(PropertyListReader::readFile("/proc/self/maps").error(), Error::Malformed);
    // Read in full, the maps text is Malformed; with a 16-byte cap the bytes actually read must
    // trip TooLarge.
    smaller.maxBytes = 16;
    EXPECT_EQ(PropertyListReader::readFile("/proc/self/maps", smaller).error(), Error::TooLarge);
}

TEST(PropertyListReaderTest, BoundsTheNestingOfXmlBeforeParsing)
{
    // Exactly maxDepth nested arrays parse; one more level is TooDeep.
    const int limit = PropertyListLimits{}.maxDepth;
    EXPECT_TRUE(PropertyListReader::parse(nestedXml(limit)).ok());
    EXPECT_EQ(PropertyListReader::parse(nestedXml(limit + 1)).error(), Error::TooDeep);
    // The parser itself crashes on this one.
    EXPECT_EQ(PropertyListReader::parse(nestedXml(200'000)).error(), Error::TooDeep);

    // Empty containers, comments and declarations add no level.
    EXPECT_TRUE(PropertyListReader::parse(nestedXml(limit, "<array/><dict />")).ok());
    EXPECT_TRUE(PropertyListReader::parse(nestedXml(limit, "<!-- <array><array> -->")).ok());
    // A dict with open and close tags adds a level even with nothing inside, also when its tag
    // holds a newline or a quoted > in an attribute, so spelling cannot hide a level from the
    // depth scan.
    EXPECT_EQ(PropertyListReader::parse(nestedXml(limit, "<dict></dict>")).error(), Error::TooDeep);
    EXPECT_EQ(PropertyListReader::parse(nestedXml(limit, "<dict\n>\n</dict>")).error(), Error::TooDeep);
    EXPECT_EQ(PropertyListReader::parse(nestedXml(limit, "<dict a=\">\"></dict>")).error(), Error::TooDeep);

    PropertyListLimits shallow;
    shallow.maxDepth = 2;
    // Escaped tags inside a string are text and add no depth: with maxDepth 2 the dict and array
    // fit, and the string reads back as <dict>.
    const std::string xml = "<plist><dict><key>a</key><array><string>&lt;dict&gt;</string></array></dict></plist>";
    auto result = PropertyListReader::parse(xml, shallow);
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(*result.value().find("a")->asArray()->at(0).asString(), "<dict>");
}

TEST(PropertyListReaderTest, BoundsTheNestingOfBinaryListsBeforeParsing)
{
    const int limit = PropertyListLimits{}.maxDepth;
    auto atLimit = PropertyListReader::parse(nestedBinary(limit));
    ASSERT_TRUE(atLimit.ok()) << PropertyListReader::describe(atLimit.error());
    // At the limit depthOf agrees exactly, so the reader and depthOf count levels the same way.
    EXPECT_EQ(depthOf(atLimit.value()), limit);
    EXPECT_EQ(PropertyListReader::parse(nestedBinary(limit + 1)).error(), Error::TooDeep);
    // The parser takes quadratic time on this one.
    EXPECT_EQ(PropertyListReader::parse(nestedBinary(100'000)).error(), Error::TooDeep);

    // An array met first through a short path and then through a longer one
    // counts by the longer.
    PropertyListLimits limits;
    limits.maxDepth = 2;
    // Object 0 holds 2 and 1, object 1 holds 2, and object 2 holds object 3, a scalar: object 2 is
    // reached at depth 1 directly and at depth 2 through object 1, so the tree is three deep, too
    // deep for 2 and fine for 3.
    const std::string diamond = binaryList({container({2, 1}), container({2}), container({3}), "\x09"});
    EXPECT_EQ(PropertyListReader::parse(diamond, limits).error(), Error::TooDeep);
    limits.maxDepth = 3;
    EXPECT_TRUE(PropertyListReader::parse(diamond, limits).ok());
}

TEST(PropertyListReaderTest, RejectsCyclesAndBrokenReferencesInBinaryLists)
{
    const std::string cases[] = {
        binaryList({container({0})}),                                   // contains itself
        binaryList({container({1}), container({2}), container({1})}),   // a longer loop
        binaryList({container({1, 2}, 0xD0), "\x51k", container({0})}), // through a dictionary value
        binaryList({container({7})}),                                   // refers past the table
        binaryList({"\xAF\x12\x7F\xFF\xFF\xFF"}),                       // claims more references than bytes
    };
    // Each broken list must be refused as Malformed.
    for (const auto& list : cases) {
        auto result = PropertyListReader::parse(list);
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error(), Error::Malformed);
    }
}

TEST(PropertyListReaderTest, RefusesBinaryListsWhoseSharedReferencesMultiply)
{
    // Each array refers twice to the next: n + 1 objects stand for 2^(n+1) values.
    auto doubling = [](std::uint32_t arrays) {
        std::vector<std::string> objects;
        for (std::uint32_t i = 0; i < arrays; ++i)
            objects.push_back(container({i + 1, i + 1}));
        objects.push_back("\x09");
        return binaryList(objects);
    };
    // Thirty doubling arrays stand for 2^31 values, so the expanded size gives TooLarge though the
    // file is tiny.
    EXPECT_EQ(PropertyListReader::parse(doubling(30)).error(), Error::TooLarge);

    // Within the limit, every reference becomes a copy of its own.
    auto small = PropertyListReader::parse(doubling(10));
    ASSERT_TRUE(small.ok()) << PropertyListReader::describe(small.error());
    // Ten arrays give depth 10; following the second reference nine times reaches the last array,
    // which still holds its two copies of the final object.
    EXPECT_EQ(depthOf(small.value()), 10);
    const PlistValue* innermost = &small.value();
    for (int level = 0; level < 9; ++level)
        innermost = &innermost->asArray()->at(1);
    EXPECT_EQ(innermost->asArray()->size(), 2u);
}

} // namespace
} // namespace tolvane
