/*
 * Checks BookmarkResolver against bookmarks saved on macOS, against every truncation of one of
 * them, and against BookmarkWriter blobs damaged at exact offsets, expecting a specific Error for
 * each refusal. The sample tests read files under TOLVANE_FIXTURES_DIR and are skipped when that
 * folder is missing. The helpers below find the header, the table, its records and their items by
 * following the little-endian offsets in the blob. Each mutation therefore lands on the field it
 * names.
 */
#include "platform/BookmarkFormat.h"
#include "platform/BookmarkResolver.h"
#include "platform/BookmarkWriter.h"
#include "support/Skip.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace tolvane {
namespace {

using Error = BookmarkResolver::Error;
using Blob = std::vector<uint8_t>;

const std::filesystem::path kSamples = std::filesystem::path(TOLVANE_FIXTURES_DIR) / "bookmarks";

Blob readSample(const std::string& name)
{
    std::ifstream in(kSamples / name, std::ios::binary);
    // Reads the whole file as bytes. A missing file gives an empty blob, which the callers assert
    // against.
    return Blob(std::istreambuf_iterator<char>(in), {});
}

// Expands to an unbraced if, so it must stand as a statement of its own at the top of a test.
#define SKIP_WITHOUT_SAMPLES()                                                                     \
    if (!std::filesystem::is_directory(kSamples))                                                  \
    TOLVANE_SKIP() << "sample bookmarks not found at " << kSamples << "; put the shared fixtures beside the project"

uint32_t wordAt(const Blob& blob, std::size_t offset)
{
    // Little-endian 32-bit read: the bytes 0x01 0x02 0x00 0x00 give 0x0201, that is 513. The
    // offset must leave four bytes inside the blob.
    return uint32_t(blob[offset]) | uint32_t(blob[offset + 1]) << 8 | uint32_t(blob[offset + 2]) << 16
        | uint32_t(blob[offset + 3]) << 24;
}

void setWord(Blob& blob, std::size_t offset, uint32_t value)
{
    // The inverse of wordAt: writes the lowest byte first.
    for (int i = 0; i < 4; ++i)
        blob[offset + i] = uint8_t(value >> (8 * i));
}

// Absolute positions inside a blob with one table, as the writer makes it.
constexpr std::size_t kData = BookmarkFormat::kHeaderSize;
// The first word of the data area holds the table's offset from the start of that area.
std::size_t tableAt(const Blob& blob) { return kData + wordAt(blob, kData); }
std::size_t recordAt(const Blob& blob, uint32_t key)
{
    const std::size_t table = tableAt(blob);
    // The record count sits 16 bytes into the table, and records start at byte 20. Each record is
    // 12 bytes with its key first, so record 2 begins at table + 44.
    for (std::size_t i = 0; i < wordAt(blob, table + 16); ++i) {
        const std::size_t record = table + 20 + i * 12;
        if (wordAt(blob, record) == key)
            return record;
    }
    // A missing key fails the test but still returns 0, so a mutation that uses it writes into the
    // header rather than past the blob.
    ADD_FAILURE() << "no record for key " << key;
    return 0;
}
// Like the table offset, the item offset stored 4 bytes into a record counts from the start of the
// data area.
std::size_t itemAt(const Blob& blob, uint32_t key) { return kData + wordAt(blob, recordAt(blob, key) + 4); }
std::size_t textAt(const Blob& blob, const std::string& text)
{
    // Returns blob.size() when the text is absent, so callers only look for text the writer put
    // there.
    return std::search(blob.begin(), blob.end(), text.begin(), text.end()) - blob.begin();
}

TEST(BookmarkResolver, ResolvesBookmarksMadeOnMacOS)
{
    SKIP_WITHOUT_SAMPLES();
    const struct {
        const char* file;
        const char* path;
        const char* volume;
    } samples[] = {
        {"fcp-made-1.book", "/Volumes/Workspace/Dropbox/_coding/MarkersExtractor/FCP/Media/Nature Makes You Happy.mp4",
         "/Volumes/Workspace"},
        {"fcp-made-2.book",
         "/Volumes/Workspace/Dropbox/_coding/MarkersExtractor/FCP/Media/Interstellar Soundtrack - No Time for Caution.wav",
         "/Volumes/Workspace"},
        {"fcp-made-3.book",
         "/Volumes/Workspace/Dropbox/_coding/MarkersExtractor/FCP/Media/Is This The Land of Fire or Ice.mp4",
         "/Volumes/Workspace"},
        {"fq-sample1.book", "/Applications/Bitwarden.app", "/"},
        {"fq-sample2.book", "/Users/davidmcdonald/hxstore", "/"},
        {"fq-sample3.book", "/Users/davidmcdonald/Documents/Arduino/generated_examples/Blink", "/"},
        {"fq-sample4.book", "/Users/davidmcdonald/go/src/thesis", "/"},
    };
    for (const auto& sample : samples) {
        SCOPED_TRACE(sample.file);
        const Blob blob = readSample(sample.file);
        ASSERT_FALSE(blob.empty());
        const auto path = BookmarkResolver::resolve(blob);
        // The error is streamed as an int so that a failure shows which refusal happened.
        ASSERT_TRUE(path.ok()) << int(path.error());
        EXPECT_EQ(path.value(), sample.path);
        // The editor's bookmarks carry a second table for the start-up volume;
        // its "/" must not be taken for the target's volume.
        EXPECT_EQ(BookmarkResolver::volumePath(blob).valueOr("?"), sample.volume);
    }
}

TEST(BookmarkResolver, RefusesAnArrayThatContainsItself)
{
    SKIP_WITHOUT_SAMPLES();
    // The sample's path array contains itself, and resolving must end with BadItem.
    const auto path = BookmarkResolver::resolve(readSample("fq-loop.book"));
    ASSERT_FALSE(path.ok());
    EXPECT_EQ(path.error(), Error::BadItem);
}

TEST(BookmarkResolver, RefusesEveryTruncationOfARealBookmark)
{
    SKIP_WITHOUT_SAMPLES();
    const Blob whole = readSample("fcp-made-1.book");
    // Every prefix shorter than the whole file, from zero bytes up, must be refused.
    for (std::size_t size = 0; size < whole.size(); ++size) {
        Blob cut(whole.begin(), whole.begin() + size);
        EXPECT_FALSE(BookmarkResolver::resolve(cut).ok()) << "cut at " << size;
        // The same cut with a header that agrees, so that the checks inside the
        // data area are the ones that must hold.
        if (size >= kData + 4) {
            // Offset 4 holds the blob's total length. The size >= kData + 4 guard keeps at least
            // the data area's first word, the table offset, inside the cut.
            setWord(cut, 4, uint32_t(size));
            EXPECT_FALSE(BookmarkResolver::resolve(cut).ok()) << "cut at " << size << " with its length";
        }
    }
}

TEST(BookmarkResolver, RefusesMalformedBookmarks)
{
    // The zz component gives textAt a marker to find when a case rewrites a component in place.
    const std::string target = "/Volumes/Media/zz/Library.fcpbundle";
    const struct {
        const char* name;
        std::function<void(Blob&)> mutate;
        Error expected;
    } cases[] = {
        {"empty", [](Blob& b) { b.clear(); }, Error::BadHeader},
        {"other magic", [](Blob& b) { b[0] = 'a'; }, Error::BadHeader},
        {"length past the end", [](Blob& b) { setWord(b, 4, uint32_t(b.size() + 1)); }, Error::BadHeader},
        {"data offset past the end", [](Blob& b) { setWord(b, 12, 0xFFFFFFF0); }, Error::BadHeader},
        {"larger than any bookmark",
         [](Blob& b) {
             // The length word is made to agree with the new size, so the size limit is the check
             // left to refuse it.
             b.resize(BookmarkResolver::kMaxBlobSize + 1);
             setWord(b, 4, uint32_t(b.size()));
         },
         Error::TooLarge},
        {"no table", [](Blob& b) { setWord(b, kData, 0); }, Error::BadTable},
        {"table past the end", [](Blob& b) { setWord(b, kData, 0xFFFFFFF0); }, Error::BadTable},
        {"table without its magic", [](Blob& b) { setWord(b, tableAt(b) + 4, 0); }, Error::BadTable},
        {"table that follows itself", [](Blob& b) { setWord(b, tableAt(b) + 12, wordAt(b, kData)); },
         Error::BadTable},
        {"huge record count", [](Blob& b) { setWord(b, tableAt(b) + 16, 0xFFFFFFFF); }, Error::BadTable},
        {"path item past the end",
         [](Blob& b) { setWord(b, recordAt(b, BookmarkFormat::kPathComponents) + 4, 0xFFFFFFF8); }, Error::BadItem},
        {"path array longer than the data",
         [](Blob& b) { setWord(b, itemAt(b, BookmarkFormat::kPathComponents), 0xFFFFFFF0); }, Error::BadItem},
        {"path array holding itself",
         [](Blob& b) {
             // The word 8 bytes into the path array is set to the array's own offset, counted from
             // the data area like every item offset.
             const std::size_t array = itemAt(b, BookmarkFormat::kPathComponents);
             setWord(b, array + 8, uint32_t(array - kData));
         },
         Error::BadItem},
        {"component that is not a string",
         [](Blob& b) { setWord(b, itemAt(b, BookmarkFormat::kPathComponents) + 8 + 4, BookmarkFormat::kData); },
         Error::BadItem},
        {"component \"..\"", [&](Blob& b) { std::fill_n(b.begin() + textAt(b, "zz"), 2, '.'); }, Error::BadPath},
        {"component with a slash", [&](Blob& b) { b[textAt(b, "zz")] = '/'; }, Error::BadPath},
        {"component with a NUL", [&](Blob& b) { b[textAt(b, "zz")] = '\0'; }, Error::BadPath},
        {"no path and no file URL",
         [](Blob& b) { setWord(b, recordAt(b, BookmarkFormat::kPathComponents), 0x1003); }, Error::NoPath},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh blob for each case, because mutate changes it in place.
        Blob blob = BookmarkWriter::bookmarkForPath(target);
        c.mutate(blob);
        const auto path = BookmarkResolver::resolve(blob);
        // path.value() is streamed only when the assertion fails, that is, when a damaged blob
        // resolved.
        ASSERT_FALSE(path.ok()) << path.value();
        EXPECT_EQ(path.error(), c.expected);
    }
}

TEST(BookmarkResolver, RefusesAPathLongerThanAnyRealOne)
{
    std::string path;
    // Adds 256-character steps, each a slash and 255 x's, until the limit is passed. The final
    // length therefore exceeds kMaxPathLength by at most 256, and no component is longer than 255.
    while (path.size() <= BookmarkResolver::kMaxPathLength)
        path += "/" + std::string(255, 'x');
    const auto answer = BookmarkResolver::resolve(BookmarkWriter::bookmarkForPath(path));
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error(), Error::BadPath);
}

TEST(BookmarkResolver, FallsBackToAFileUrlOfTheTarget)
{
    // The volume's path holds a space, a non-ASCII letter, %, # and ?, each of which a file URL
    // has to escape.
    Blob blob = BookmarkWriter::bookmarkForPath("/Volumes/Shared Drive ü/100% #1?/Library.fcpbundle",
                                                "/Volumes/Shared Drive ü/100% #1?");
    // Rekeys the path-components record so that the resolver finds no path array under that key.
    setWord(blob, recordAt(blob, BookmarkFormat::kPathComponents), 0x1003);
    // The volume's own URL is not the target...
    EXPECT_EQ(BookmarkResolver::resolve(blob).error(), Error::NoPath);
    // ...but the same URL filed as the target's is, percent escapes and all.
    setWord(blob, recordAt(blob, BookmarkFormat::kVolumeUrl), 0x1003);
    EXPECT_EQ(BookmarkResolver::resolve(blob).valueOr("?"), "/Volumes/Shared Drive ü/100% #1?");
}

} // namespace
} // namespace tolvane
