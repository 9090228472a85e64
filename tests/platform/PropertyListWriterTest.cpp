/*
 * Round-trips property-list values through PropertyListWriter and back through PropertyListReader,
 * in both binary and XML form. Equality of the parsed value with the original is the main check,
 * so the tests depend on PlistValue's own comparison. One shared value-building helper covers
 * every value kind. Further tests write text that is not UTF-8, lists large enough to need wider
 * binary offsets, and whole files replaced through writeAtomically or AtomicFile::write, checking
 * contents, permission bits, hard links and leftover directory entries.
 */
#include "platform/PropertyListReader.h"
#include "platform/PropertyListWriter.h"
#include "platform/UnicodeText.h"
#include "support/FileText.h"
#include "support/ReadOnlyFolder.h"
#include "support/Skip.h"
#include "support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <sys/stat.h>

namespace tolvane {
using tolvane::test::readFile;

namespace {

using Format = PropertyListWriter::Format;


// One value of every kind, including those that the library's own accessors
// would bend: integers at both ends of the range, dates far from 2001.
PlistValue everyKind(bool withUidAndFractions)
{
    PlistValue root;
    // The empty string is a legal key; the XML test below looks for it written as an empty key
    // element.
    root.set("", PlistValue::string("the empty key"));
    root.set("yes", PlistValue::boolean(true));
    root.set("no", PlistValue::boolean(false));
    // The smallest int64 fits only as a signed integer.
    root.set("negative", PlistValue::integer(std::numeric_limits<std::int64_t>::min()));
    // The largest uint64 is above the int64 maximum, so it can only be read back through the
    // unsigned accessor.
    root.set("largest", PlistValue::unsignedInteger(std::numeric_limits<std::uint64_t>::max()));
    root.set("small", PlistValue::integer(42));
    root.set("real", PlistValue::real(0.1));
    // The equality checks below pass with this in place only if PlistValue counts a NaN equal to
    // itself.
    root.set("notANumber", PlistValue::real(std::nan("")));
    root.set("text", PlistValue::string("Übung <&> \"quoted\" 日本"));
    root.set("bytes", PlistValue::data({0, 1, 2, 0xFF}));
    root.set("distantFuture", PlistValue::date({63113904000.0}));
    root.set("distantPast", PlistValue::date({-63114076800.0}));
    root.set("nested", PlistValue::array({PlistValue::array(), PlistValue::dictionary({{"k", PlistValue::integer(-1)}})}));
    // The uid and the date with a fractional second are added only for the binary round trip; the
    // XML test calls this with false.
    if (withUidAndFractions) {
        root.set("uid", PlistValue::uid(7));
        root.set("now", PlistValue::date({757382400.25}));
    }
    return root;
}

TEST(PropertyListWriterTest, BinaryKeepsEveryValue)
{
    const PlistValue value = everyKind(true);
    auto back = PropertyListReader::parse(PropertyListWriter::serialize(value, Format::Binary));
    ASSERT_TRUE(back.ok());
    EXPECT_TRUE(back.value() == value);
    // The reader must keep the value unsigned rather than wrapping it into a negative int64.
    EXPECT_EQ(back.value().find("largest")->asUnsignedInteger(), std::numeric_limits<std::uint64_t>::max());
    // asInteger gives no value at all for a number above the int64 range instead of a truncated
    // one.
    EXPECT_EQ(back.value().find("largest")->asInteger(), std::nullopt);
    // A negative number has no unsigned reading, so the unsigned accessor gives no value.
    EXPECT_EQ(back.value().find("negative")->asUnsignedInteger(), std::nullopt);
}

TEST(PropertyListWriterTest, BinaryListsNeedingThreeByteOffsetsAndReferencesReadBack)
{
    // Past 64 KB offsets take three bytes; past 65,536 objects so do references.
    PlistValue::Array numbers;
    // 70,000 integers plus the data, the array and the dictionary make more than 65,536 objects,
    // so one object reference no longer fits in two bytes.
    for (int i = 0; i < 70'000; ++i)
        numbers.push_back(PlistValue::integer(i));
    // The 70,000-byte data object alone pushes later objects past offset 65,535, so offsets need
    // three bytes as well.
    const auto value = PlistValue::dictionary(
        {{"data", PlistValue::data(PlistValue::Data(70'000, 7))}, {"numbers", PlistValue::array(numbers)}});
    const std::string encoded = PropertyListWriter::serialize(value, Format::Binary);
    // The binary trailer takes the last 32 bytes; its offset-width byte sits 26 bytes from the end
    // and the reference-width byte 25, ahead of three 8-byte counts.
    ASSERT_EQ(encoded[encoded.size() - 26], 3) << "offset width";
    ASSERT_EQ(encoded[encoded.size() - 25], 3) << "reference width";
    auto back = PropertyListReader::parse(encoded);
    ASSERT_TRUE(back.ok()) << PropertyListReader::describe(back.error());
    EXPECT_TRUE(back.value() == value);
}

TEST(PropertyListWriterTest, TextThatIsNotUtf8IsWrittenReadably)
{
    // Such text comes from lists that other programs wrote, as Latin-1 for instance.
    const auto value = PlistValue::dictionary({
        {"J\xF6rg", PlistValue::string("caf\xE9")},
        {"cut\xE2\x80", PlistValue::array({PlistValue::string("\xED\xA0\x80"), PlistValue::string("😀 ok")})},
    });
    // Latin-1 bytes each become U+FFFD; the cut-short and surrogate texts are run through
    // validUtf8, so the test asks both formats to repair text the same way that function does,
    // without fixing how many replacement characters that yields.
    const auto expected = PlistValue::dictionary({
        {"J\uFFFDrg", PlistValue::string("caf\uFFFD")},
        {UnicodeText::validUtf8("cut\xE2\x80"),
         PlistValue::array({PlistValue::string(UnicodeText::validUtf8("\xED\xA0\x80")), PlistValue::string("😀 ok")})},
    });
    // Both formats have to produce readable UTF-8, for keys as well as for string values.
    for (auto format : {Format::Binary, Format::Xml}) {
        auto back = PropertyListReader::parse(PropertyListWriter::serialize(value, format));
        ASSERT_TRUE(back.ok()) << (format == Format::Binary ? "binary" : "XML");
        EXPECT_EQ(back.value(), expected);
    }
}

TEST(PropertyListWriterTest, XmlKeepsEveryValueItCanExpress)
{
    const PlistValue value = everyKind(false);
    const std::string xml = PropertyListWriter::serialize(value, Format::Xml);
    // The empty key must be written out rather than dropped.
    EXPECT_NE(xml.find("<key></key>"), std::string::npos);
    auto back = PropertyListReader::parse(xml);
    ASSERT_TRUE(back.ok());
    EXPECT_TRUE(back.value() == value);
}

TEST(PropertyListWriterTest, ReplacesAFileWithoutTouchingTheOldOneInPlace)
{
    test::TemporaryDirectory folder;
    const auto path = folder / "Settings.plist";
    PlistValue first;
    first.set("a", PlistValue::integer(1));
    ASSERT_TRUE(PropertyListWriter::writeAtomically(path, first, Format::Xml).ok());
    // A permission mode other than the default, which the replacement file must keep.
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    // A second name for the old file: it must keep the old contents.
    std::filesystem::create_hard_link(path, folder / "old");
    // Read before the second write, so the check on the hard link compares against the bytes the
    // first write left.
    const std::string before = readFile(path);

    PlistValue second;
    second.set("b", PlistValue::string("two"));
    // Switching to binary also changes the size and layout of the file, so a rewrite in place
    // could not leave the old bytes intact.
    ASSERT_TRUE(PropertyListWriter::writeAtomically(path, second, Format::Binary).ok());

    // The hard link still holds the old bytes, so the new contents went into a different file that
    // took over the name.
    EXPECT_EQ(readFile(folder / "old"), before);
    auto reread = PropertyListReader::readFile(path);
    ASSERT_TRUE(reread.ok());
    EXPECT_TRUE(reread.value() == second);
    struct stat status {};
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    // The mode of the first file carried over to the file that replaced it.
    EXPECT_EQ(status.st_mode & 07777, 0640u);
    // Only the list and the hard link remain, so no temporary file is left in the folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 2);
}

TEST(PropertyListWriterTest, ReportsFailuresAndLeavesNothingBehind)
{
    test::TemporaryDirectory folder;
    // Renaming over a folder fails after the temporary file was written.
    std::filesystem::create_directory(folder / "taken");
    // The temporary file is written first, and only the rename onto the existing folder fails.
    auto overFolder = AtomicFile::write(folder / "taken", "bytes");
    ASSERT_FALSE(overFolder.ok());
    // The error carries the errno of the failing step, and its message names both that step and
    // the target.
    EXPECT_EQ(overFolder.error().code, EISDIR);
    EXPECT_NE(overFolder.error().message.find("rename"), std::string::npos);
    EXPECT_NE(overFolder.error().message.find("taken"), std::string::npos);

    // The parent folder does not exist, so the write fails before any temporary file can be made.
    auto noFolder = AtomicFile::write(folder / "missing/file", "bytes");
    ASSERT_FALSE(noFolder.ok());
    EXPECT_EQ(noFolder.error().code, ENOENT);

    // Only the folder named taken remains, so the temporary file of the failed rename was removed.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1);
}

TEST(PropertyListWriterTest, LeavesAFileInAReadOnlyFolderAsItWas)
{
    test::TemporaryDirectory folder;
    const auto path = folder / "list.plist";
    ASSERT_TRUE(AtomicFile::write(path, "old").ok());
    // The callback's result encodes the outcome: 0 for a refusal with EROFS, 1 for a write that
    // succeeded, 2 for any other error.
    auto status = test::runWithReadOnlyFolder(folder.path(), [&] {
        auto result = AtomicFile::write(path, "new");
        if (result.ok())
            return 1;
        return result.error().code == EROFS ? 0 : 2;
    });
    // An empty status means the folder could not be made read-only, and the test is skipped rather
    // than failed.
    if (!status)
        TOLVANE_SKIP() << "cannot make a folder read-only here";
    EXPECT_EQ(*status, 0);
    EXPECT_EQ(readFile(path), "old");
    // The old file is unchanged and no temporary file was left next to it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1);
}

} // namespace
} // namespace tolvane
