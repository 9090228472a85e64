/*
 * Tests readLockInfo's owner rules against a table of owner-file contents. A property list in
 * .lock-info whose root is a dictionary is the answer as written, even without the keys; anything
 * else falls back to the first line of the text file .lockinfo, trimmed, split at the commas and
 * with the user's name capitalised word by word. Each table row runs as its own parameterised test
 * named after its description. Further tests cover owner items that are no plain files, a missing
 * package, a sample owner file and a folder of hostile property lists.
 */
#include "probe/LibraryBundle.h"
#include "platform/PlistValue.h"
#include "platform/PropertyListReader.h"
#include "platform/PropertyListWriter.h"
#include "support/LibraryFixture.h"
#include "support/SampleFiles.h"
#include "support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <cctype>
#include <optional>
#include <ostream>
#include <sys/stat.h>

namespace tolvane {
namespace {

namespace fs = std::filesystem;
using test::LibraryFixture;

std::string xmlList(const PlistValue& value)
{
    return PropertyListWriter::serialize(value, PropertyListWriter::Format::Xml);
}

std::string ownerList(PlistValue user, PlistValue host, PropertyListWriter::Format format)
{
    return PropertyListWriter::serialize(PlistValue::dictionary({{"user", user}, {"hostname", host}}), format);
}

// An absent optional means that file is not written at all, unlike an empty string, which writes
// an empty file.
struct OwnerCase {
    const char* name;
    std::optional<std::string> propertyList;  // ".lock-info"
    std::optional<std::string> text;          // ".lockinfo"
    LockOwner expected;
};

// Test listings show a case by its name rather than by its bytes.
void PrintTo(const OwnerCase& c, std::ostream* out)
{
    *out << c.name;
}

// Shared by several rows; its first half stands for a truncated list.
const std::string kJaneOnEdit1 =
    ownerList(PlistValue::string("jane"), PlistValue::string("edit-1"), PropertyListWriter::Format::Xml);

// In the text rows, the line ends at a newline, a carriage return or the two separators named in
// the rows; fields after the second are ignored; an empty first line, an undecodable or oversized
// file gives no owner; a user alone leaves the host absent, while an empty host stays as an empty
// string; the host keeps its case. For example, "  jane DOE , edit-2 " gives "Jane Doe" and
// "edit-2".
const OwnerCase kOwnerCases[] = {
    {"no owner files", std::nullopt, std::nullopt, {}},
    {"property list wins, taken unchanged", kJaneOnEdit1, "bob,edit-9\n", {"jane", "edit-1"}},
    {"lower-case names stay lower case", kJaneOnEdit1, std::nullopt, {"jane", "edit-1"}},
    {"binary property list",
     ownerList(PlistValue::string("jane"), PlistValue::string("edit-1"), PropertyListWriter::Format::Binary),
     std::nullopt, {"jane", "edit-1"}},
    {"number as user leaves it absent and keeps the host",
     ownerList(PlistValue::integer(501), PlistValue::string("edit-1"), PropertyListWriter::Format::Xml),
     "bob,edit-9", {std::nullopt, "edit-1"}},
    {"dictionary without the keys is still the answer", xmlList(PlistValue::dictionary()), "bob,edit-9", {}},
    {"array root falls back", xmlList(PlistValue::array({PlistValue::string("jane")})), "bob,edit-9", {"Bob", "edit-9"}},
    {"truncated list falls back", kJaneOnEdit1.substr(0, kJaneOnEdit1.size() / 2), "bob,edit-9", {"Bob", "edit-9"}},
    {"garbage falls back", std::string("bplist00\xff\xff\x01garbage", 17), "bob,edit-9", {"Bob", "edit-9"}},
    {"empty list falls back", "", "bob,edit-9", {"Bob", "edit-9"}},
    {"list too large for an owner falls back",
     xmlList(PlistValue::dictionary({{"user", PlistValue::string("jane")},
                                     {"padding", PlistValue::string(std::string(100'000, 'x'))}})),
     "bob,edit-9", {"Bob", "edit-9"}},
    {"trimmed and capitalised", std::nullopt, "  jane DOE , edit-2 ", {"Jane Doe", "edit-2"}},
    {"tabs trimmed, host keeps its case", std::nullopt, "\tjane\t,\tEdit-2.Local\t\n", {"Jane", "Edit-2.Local"}},
    {"further fields ignored", std::nullopt, "jane,edit-2,501,extra", {"Jane", "edit-2"}},
    {"further lines ignored", std::nullopt, "jane,edit-2\nbob,edit-9\n", {"Jane", "edit-2"}},
    {"carriage return ends the line", std::nullopt, "jane,edit-2\r\nbob,edit-9", {"Jane", "edit-2"}},
    {"old Mac line end", std::nullopt, "jane,edit-2\rbob", {"Jane", "edit-2"}},
    {"line separator ends the line", std::nullopt, "jane,edit-2\xE2\x80\xA8" "bob", {"Jane", "edit-2"}},
    {"next-line character ends the line", std::nullopt, "jane,edit-2\xC2\x85" "bob", {"Jane", "edit-2"}},
    {"first line empty", std::nullopt, "\njane,edit-2", {}},
    {"no newline at all", std::nullopt, "jane,edit-2", {"Jane", "edit-2"}},
    {"user alone, no host", std::nullopt, "jane doe\n", {"Jane Doe", std::nullopt}},
    {"empty host kept as written", std::nullopt, "jane,", {"Jane", ""}},
    {"empty file", std::nullopt, "", {}},
    {"only spaces", std::nullopt, "   \n", {}},
    {"byte order mark skipped", std::nullopt, "\xEF\xBB\xBFjane,edit-2", {"Jane", "edit-2"}},
    {"non-ASCII names", std::nullopt, "ÉRIC dupont,montréal", {"Éric Dupont", "montréal"}},
    {"Latin-1 is not UTF-8", std::nullopt, "J\xF6rg,edit-2\n", {}},
    {"UTF-16 is not UTF-8", std::nullopt, std::string("\xFF\xFEj\0a\0,\0h\0", 10), {}},
    {"huge text", std::nullopt, "jane,edit-2\n" + std::string(200'000, 'x'), {}},
};

// Empty fixture class, needed only so TEST_P can take an OwnerCase parameter.
class ReadLockInfo : public testing::TestWithParam<OwnerCase> {};

TEST_P(ReadLockInfo, FollowsTheOwnerRules)
{
    const OwnerCase& c = GetParam();
    test::TemporaryDirectory folder;
    auto library = LibraryFixture::typical(folder / "Library.fcpbundle");
    // A typical fixture has no owner files, so only the files this case names are present.
    if (c.propertyList)
        library.addText(".lock-info", *c.propertyList);
    if (c.text)
        library.addText(".lockinfo", *c.text);

    const LockOwner owner = LibraryBundle::readLockInfo(library.path());
    // Fields are compared one at a time so a failure shows which of the two differs.
    EXPECT_EQ(owner.openBy, c.expected.openBy);
    EXPECT_EQ(owner.openOn, c.expected.openOn);
}

INSTANTIATE_TEST_SUITE_P(Cases, ReadLockInfo, testing::ValuesIn(kOwnerCases), [](const auto& info) {
    std::string name = info.param.name;
    // Test names allow only letters, digits and underscores, so each other byte becomes '_':
    // "first line empty" becomes first_line_empty.
    for (char& c : name)
        c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
});

TEST(ReadLockInfoFiles, OwnerFilesThatAreNoFilesAnswerTheFallbackOrNothing)
{
    test::TemporaryDirectory folder;
    auto library = LibraryFixture::typical(folder / "Library.fcpbundle");
    // A folder in place of the property list falls back to the text file; a folder or FIFO in
    // place of the text file gives no owner.
    fs::create_directory(library / ".lock-info");
    library.setOwnerText("jane,edit-2");
    EXPECT_EQ(LibraryBundle::readLockInfo(library.path()), (LockOwner{"Jane", "edit-2"}));

    fs::remove(library / ".lockinfo");
    fs::create_directory(library / ".lockinfo");
    EXPECT_EQ(LibraryBundle::readLockInfo(library.path()), LockOwner{});

    // A FIFO would block a plain read for ever.
    fs::remove(library / ".lockinfo");
    ASSERT_EQ(::mkfifo((library / ".lockinfo").c_str(), 0644), 0);
    EXPECT_EQ(LibraryBundle::readLockInfo(library.path()), LockOwner{});
}

TEST(ReadLockInfoFiles, MissingPackageHasNoOwner)
{
    test::TemporaryDirectory folder;
    // A missing package has no owner and raises nothing.
    EXPECT_EQ(LibraryBundle::readLockInfo(folder / "Gone.fcpbundle"), LockOwner{});
}

TEST(ReadLockInfoFiles, RealOwnerFileGivesUserAndHost)
{
    const fs::path sample = test::sampleFile("library/lock-info.plist");
    SKIP_WITHOUT_SAMPLE(sample);
    test::TemporaryDirectory folder;
    auto library = LibraryFixture::typical(folder / "fcp-to-json.fcpbundle");
    // A real owner file must give both its user and its host unchanged.
    fs::copy_file(sample, library / ".lock-info");
    EXPECT_EQ(LibraryBundle::readLockInfo(library.path()), (LockOwner{"vjeux", "vjeux-mac.local"}));
}

TEST(ReadLockInfoFiles, HostilePropertyListsFallBackWithoutHarm)
{
    const fs::path hostile = test::sampleFile("plist/hostile");
    SKIP_WITHOUT_SAMPLE(hostile);
    test::TemporaryDirectory folder;
    auto library = LibraryFixture::typical(folder / "Library.fcpbundle");
    library.setOwnerText("bob,edit-9");
    // Each hostile file replaces the owner list in turn, and readLockInfo must return for each
    // one.
    for (const auto& entry : fs::directory_iterator(hostile)) {
        fs::remove(library / ".lock-info");
        fs::copy_file(entry.path(), library / ".lock-info");
        const LockOwner owner = LibraryBundle::readLockInfo(library.path());
        const auto parsed = PropertyListReader::readFile(library / ".lock-info");
        // The fallback is required only where the library's own reader finds no dictionary root;
        // for the other files, only returning is checked.
        if (!parsed || !parsed.value().isDictionary()) {
            EXPECT_EQ(owner, (LockOwner{"Bob", "edit-9"})) << entry.path();
        }
    }
}

} // namespace
} // namespace tolvane
