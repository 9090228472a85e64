/*
 * Tests the read-only probes of a library package (open state, lock owner, event count, marker)
 * and the two writers that add the marker and strip cache keys from Settings.plist. The snapshot
 * helper records every item's mode, size, modification time and contents, so a test can show that
 * a probe changed nothing, and an inotify watch shows that probes make no write the kernel would
 * report. Cases that need restricted rights run in an unprivileged process or under a read-only
 * folder, and they skip where neither can be had.
 */
#include "probe/LibraryBundle.h"
#include "platform/PlistValue.h"
#include "platform/PropertyListReader.h"
#include "platform/PropertyListWriter.h"
#include "support/FileText.h"
#include "support/LibraryFixture.h"
#include "support/SampleFiles.h"
#include "support/ReadOnlyFolder.h"
#include "support/Skip.h"
#include "support/TemporaryDirectory.h"
#include "support/Unprivileged.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tolvane {
namespace {

namespace fs = std::filesystem;
using test::LibraryFixture;
using test::readFile;

// Every item below root with its type, size, modification time and contents,
// not following links: whatever a reader must leave alone.
std::map<std::string, std::string> snapshot(const fs::path& root)
{
    // Keyed by path relative to the root, so two snapshots compare item by item whatever order the
    // walk took.
    std::map<std::string, std::string> items;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        // lstat describes a link itself rather than its target, and the nanosecond modification
        // time shows even a rewrite of identical bytes.
        struct stat status {};
        ::lstat(entry.path().c_str(), &status);
        std::string state = std::to_string(status.st_mode) + " " + std::to_string(status.st_size) + " "
                            + std::to_string(status.st_mtim.tv_sec) + "." + std::to_string(status.st_mtim.tv_nsec);
        // Only regular files add their bytes; folders, links and FIFOs are compared by their
        // status alone.
        if (S_ISREG(status.st_mode))
            state += " " + readFile(entry.path());
        items[fs::relative(entry.path(), root).string()] = state;
    }
    return items;
}

// --- Open state without a holder -------------------------------------------

TEST(LibraryOpenStateProbe, FreeLockAndSyncFolderDecideBetweenClosedAndUnsure)
{
    struct Case {
        bool lock;
        bool sync;
        LibraryOpenState expected;
    };
    // A missing lock or a free lock with __Sync__ is Closed; only a free lock without __Sync__ is
    // Unsure.
    const Case cases[] = {
        {false, false, LibraryOpenState::Closed},
        {false, true, LibraryOpenState::Closed},
        {true, true, LibraryOpenState::Closed},
        {true, false, LibraryOpenState::Unsure},
    };
    for (const auto& c : cases) {
        test::TemporaryDirectory folder;
        auto library = LibraryFixture::empty(folder / "Library.fcpbundle");
        library.addEvent("Event");
        if (c.lock)
            library.addLockFile();
        library.setSync(c.sync);
        EXPECT_EQ(LibraryBundle::libraryOpenState(library.path()), c.expected)
            << "lock " << c.lock << ", sync " << c.sync;
    }
}

TEST(LibraryOpenStateProbe, LockThatIsNoPlainFileIsOpen)
{
    test::TemporaryDirectory folder;
    auto library = LibraryFixture::typical(folder / "Library.fcpbundle");
    fs::remove(library / ".lock");

    // Each odd kind of .lock is made, probed and removed in turn, so only one stands at a time.
    fs::create_directory(library / ".lock");
    EXPECT_EQ(LibraryBundle::libraryOpenState(library.path()), LibraryOpenState::Open) << "directory";
    fs::remove(library / ".lock");

    // Even a link to a lockable file: following links out of a package to open them for writing is not ours to do.
    library.addText("elsewhere", "");
    fs::create_symlink("elsewhere", library / ".lock");
    EXPECT_EQ(LibraryBundle::libraryOpenState(library.path()), LibraryOpenState::Open) << "symbolic link";
    fs::remove(library / ".lock");

    fs::create_symlink("missing", library / ".lock");
    EXPECT_EQ(LibraryBundle::libraryOpenState(library.path()), LibraryOpenState::Open) << "dangling link";
    fs::remove(library / ".lock");

    // A FIFO is a file that cannot be locked as a plain one, so it too reads Open.
    ASSERT_EQ(::mkfifo((library / ".lock").c_str(), 0644), 0);
    EXPECT_EQ(LibraryBundle::libraryOpenState(library.path()), LibraryOpenState::Open) << "FIFO";
}

TEST(LibraryOpenStateProbe, LockThatCannotBeOpenedForWritingIsOpen)
{
    // 0755 lets the unprivileged process reach the library through the temporary folder.
    test::TemporaryDirectory folder;
    ::chmod(folder.path().c_str(), 0755);
    auto library = LibraryFixture::typical(folder / "Library.fcpbundle");
    ::chmod((library / ".lock").c_str(), 0444);
    // runUnprivileged hands back the lambda's int, or nothing where no such process can be
    // started.
    const auto status = test::runUnprivileged([&] {
        return static_cast<int>(LibraryBundle::libraryOpenState(library.path()));
    });
    if (!status)
        TOLVANE_SKIP() << "cannot run a process without rights here";
    EXPECT_EQ(*status, static_cast<int>(LibraryOpenState::Open));
}

TEST(LibraryOpenStateProbe, PackageThatCannotBeSearchedIsOpen)
{
    test::TemporaryDirectory folder;
    ::chmod(folder.path().c_str(), 0755);
    auto library = LibraryFixture::typical(folder / "Library.fcpbundle");
    // Listed but not searched, by anyone: its owner too when that is who runs the test.
    ::chmod(library.path().c_str(), 0644);
    const auto status = test::runUnprivileged([&] {
        return static_cast<int>(LibraryBundle::libraryOpenState(library.path()));
    });
    if (!status)
        TOLVANE_SKIP() << "cannot run a process without rights here";
    EXPECT_EQ(*status, static_cast<int>(LibraryOpenState::Open));
}

TEST(LibraryOpenStateProbe, PackageOnReadOnlyFileSystemIsOpenAndStillReadable)
{
    test::TemporaryDirectory folder;
    auto library = LibraryFixture::typical(folder / "Library.fcpbundle");
    // An owner list is added so the read-only run can check readLockInfo and numEvents as well as
    // the state.
    library.setOwnerPropertyList("jane", "edit-1");
    const auto status = test::runWithReadOnlyFolder(folder.path(), [&] {
        // All three answers must hold; the child reports 0 for success and 1 otherwise.
        const bool ok = LibraryBundle::libraryOpenState(library.path()) == LibraryOpenState::Open
                        && LibraryBundle::readLockInfo(library.path()) == LockOwner{"jane", "edit-1"}
                        && LibraryBundle::numEvents(library.path()) == 1;
        return ok ? 0 : 1;
    });
    if (!status)
        TOLVANE_SKIP() << "cannot make a read-only folder here";
    EXPECT_EQ(*status, 0);
}

TEST(LibraryOpenStateProbe, MissingPackageIsClosed)
{
    test::TemporaryDirectory folder;
    // A missing package and a plain file named like one are both Closed.
    EXPECT_EQ(LibraryBundle::libraryOpenState(folder / "Gone.fcpbundle"), LibraryOpenState::Closed);
    std::ofstream(folder / "File.fcpbundle") << "x";
    EXPECT_EQ(LibraryBundle::libraryOpenState(folder / "File.fcpbundle"), LibraryOpenState::Closed);
}

TEST(LibraryBundleReaders, LeaveThePackageAsTheyFoundIt)
{
    test::TemporaryDirectory folder;
    auto library = LibraryFixture::typical(folder / "Library.fcpbundle");
    // Owner files and settings are added so the snapshot also covers files a reader might open.
    library.setOwnerPropertyList("jane", "edit-1").setOwnerText("jane,edit-1").setSettings("Cache", "/Volumes/Cache");
    const auto before = snapshot(library.path());

    // Every reader runs, and the open-state probe also runs without __Sync__ and without .lock, so
    // each of its paths is covered.
    LibraryBundle::libraryOpenState(library.path());
    LibraryBundle::readLockInfo(library.path());
    LibraryBundle::numEvents(library.path());
    LibraryBundle::libraryHasTLVNMarker(library.path());
    library.setSync(false);
    LibraryBundle::libraryOpenState(library.path());
    library.setSync(true);
    fs::remove(library / ".lock");
    LibraryBundle::libraryOpenState(library.path());
    library.addLockFile();

    auto after = snapshot(library.path());
    // The test itself recreated these two.
    after["__Sync__"] = before.at("__Sync__");
    after[".lock"] = before.at(".lock");
    EXPECT_EQ(after, before);
}

TEST(LibraryBundleReaders, AProbeLooksLikeNoWriteToWhoeverWatchesThePackage)
{
    test::TemporaryDirectory folder;
    auto closed = LibraryFixture::typical(folder / "Closed.fcpbundle");
    auto unsure = LibraryFixture::typical(folder / "Unsure.fcpbundle");
    unsure.setSync(false);
    // Non-blocking, so an empty queue answers EAGAIN instead of waiting.
    const int inotify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(inotify, 0);
    for (const auto& library : {closed.path(), unsure.path()})
        ASSERT_GE(::inotify_add_watch(inotify, library.c_str(), IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB), 0);

    EXPECT_EQ(LibraryBundle::libraryOpenState(closed.path()), LibraryOpenState::Closed);
    EXPECT_EQ(LibraryBundle::libraryOpenState(unsure.path()), LibraryOpenState::Unsure);

    // The kernel queues the events of a call before the call returns.
    alignas(inotify_event) char buffer[4096];
    // A result of -1 with EAGAIN means no event was queued.
    const auto length = ::read(inotify, buffer, sizeof buffer);
    const int error = errno;
    ::close(inotify);
    EXPECT_EQ(length, -1);
    EXPECT_EQ(error, EAGAIN);
    // Reports the first queued event; a zero len means it was on the watched package itself.
    if (length > 0) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer);
        ADD_FAILURE() << "event " << std::hex << event->mask << " on " << (event->len ? event->name : "the package");
    }
}

// --- Events ----------------------------------------------------------------

TEST(NumEvents, CountsTopLevelItemsHoldingAnEventDatabase)
{
    test::TemporaryDirectory folder;
    auto library = LibraryFixture::empty(folder / "Library.fcpbundle");
    // A and B hold an event database; C holds one under another name, .D has a leading dot, E
    // holds one only deeper, and F is a plain file.
    library.addEvent("A").addEvent("B");
    library.addFile("C/Other.fcpevent", 10);
    library.addFile(".D/CurrentVersion.fcpevent", 10);
    library.addFile("E/Nested/CurrentVersion.fcpevent", 10);
    library.addFile("F", 10);
    fs::create_directory_symlink(".", library / ".fcpcache");
    fs::create_directory_symlink("A", library / "G");  // the editor never makes one; it would count

    // Both streams are captured to show that counting is silent when nothing goes wrong.
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    // The expected three are A, B and the link G; .fcpcache, a link back to the package, adds
    // none.
    EXPECT_EQ(LibraryBundle::numEvents(library.path()), 3);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(NumEvents, TypicalLibraryHasOneEvent)
{
    test::TemporaryDirectory folder;
    EXPECT_EQ(LibraryBundle::numEvents(LibraryFixture::typical(folder / "Library.fcpbundle").path()), 1);
}

TEST(NumEvents, MissingPackageIsZeroAndSilent)
{
    test::TemporaryDirectory folder;
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    EXPECT_EQ(LibraryBundle::numEvents(folder / "Gone.fcpbundle"), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(NumEvents, UnlistablePackageIsZeroAndSaysWhy)
{
    test::TemporaryDirectory folder;
    // Listing a plain file fails, and the message must name the path and the system's reason.
    std::ofstream(folder / "File.fcpbundle") << "x";
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    EXPECT_EQ(LibraryBundle::numEvents(folder / "File.fcpbundle"), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("File.fcpbundle"), std::string::npos) << said;
    EXPECT_NE(said.find("Not a directory"), std::string::npos) << said;
}

TEST(NumEvents, PackageWithoutReadPermissionIsZero)
{
    test::TemporaryDirectory folder;
    ::chmod(folder.path().c_str(), 0755);
    auto library = LibraryFixture::typical(folder / "Library.fcpbundle");
    // Searched but not listed, by anyone.
    ::chmod(library.path().c_str(), 0111);
    // The count itself is the child's status, so 0 is expected when nothing can be listed.
    const auto status = test::runUnprivileged([&] { return LibraryBundle::numEvents(library.path()); });
    if (!status)
        TOLVANE_SKIP() << "cannot run a process without rights here";
    EXPECT_EQ(*status, 0);
}

// --- Marker ----------------------------------------------------------------

TEST(TLVNMarker, WrittenEmptyOnceAndFound)
{
    test::TemporaryDirectory folder;
    auto library = LibraryFixture::typical(folder / "Copy.fcpbundle");
    EXPECT_FALSE(LibraryBundle::libraryHasTLVNMarker(library.path()));
    const auto before = snapshot(library.path());

    // The second call must leave the one marker in place, still empty.
    LibraryBundle::addTLVNMarkerWithPath(library.path());
    LibraryBundle::addTLVNMarkerWithPath(library.path());

    EXPECT_TRUE(LibraryBundle::libraryHasTLVNMarker(library.path()));
    EXPECT_TRUE(fs::is_regular_file(library / ".tlvn"));
    EXPECT_EQ(fs::file_size(library / ".tlvn"), 0u);
    // With the marker left out, the count of items must equal the earlier one, so no file from
    // writing it remains.
    auto after = snapshot(library.path());
    after.erase(".tlvn");
    after.erase("");  // the package folder itself changed
    EXPECT_EQ(after.size(), before.size()) << "no temporary file left behind";
}

TEST(TLVNMarker, AnyItemNamedLikeTheMarkerCounts)
{
    test::TemporaryDirectory folder;
    auto library = LibraryFixture::typical(folder / "Copy.fcpbundle");
    // A folder named .tlvn counts as much as a file, while a missing package has none.
    fs::create_directory(library / ".tlvn");
    EXPECT_TRUE(LibraryBundle::libraryHasTLVNMarker(library.path()));
    EXPECT_FALSE(LibraryBundle::libraryHasTLVNMarker(folder / "Gone.fcpbundle"));
}

TEST(TLVNMarker, UnwritablePackageIsIgnoredSilently)
{
    test::TemporaryDirectory folder;
    auto library = LibraryFixture::typical(folder / "Copy.fcpbundle");
    // A missing package is neither created nor reported.
    LibraryBundle::addTLVNMarkerWithPath(folder / "Gone.fcpbundle");
    EXPECT_FALSE(fs::exists(folder / "Gone.fcpbundle"));
    // Inside a read-only folder, adding fails without a throw; status 1 would mean a marker got
    // written after all.
    const auto status = test::runWithReadOnlyFolder(folder.path(), [&] {
        LibraryBundle::addTLVNMarkerWithPath(library.path());
        return LibraryBundle::libraryHasTLVNMarker(library.path()) ? 1 : 0;
    });
    if (!status)
        TOLVANE_SKIP() << "cannot make a read-only folder here";
    EXPECT_EQ(*status, 0);
}

// --- Cache reset -------------------------------------------------------------

PlistValue readSettings(const fs::path& library)
{
    // A failed read fails the test and yields an empty PlistValue, so the caller's comparison
    // fails as well.
    auto settings = PropertyListReader::readFile(library / "Settings.plist");
    EXPECT_TRUE(settings.ok());
    return settings.ok() ? settings.value() : PlistValue();
}

TEST(RemoveExternalCache, RemovesOnlyTheCacheKeysAndWritesXml)
{
    test::TemporaryDirectory folder;
    auto library = LibraryFixture::typical(folder / "Copy.fcpbundle");
    // Other top-level keys, and a cacheLocation nested below the top, must survive the removal.
    const PlistValue others = PlistValue::dictionary({
        {"libraryID", PlistValue::string("C60CA724-BC9C-47B9-BF22-97CBCA30D396")},
        {"nested", PlistValue::dictionary({{"cacheLocation", PlistValue::string("kept: not at the top")}})},
        {"when", PlistValue::date({700000000})},
    });
    PlistValue settings = others;
    settings.set("cacheFolderName", PlistValue::string("Cache"));
    settings.set("cacheLocation", PlistValue::data({1, 2, 3}));
    // The settings are written as a binary list, so the XML prefix checked afterwards shows that
    // the file was rewritten.
    library.addText("Settings.plist", PropertyListWriter::serialize(settings, PropertyListWriter::Format::Binary));

    LibraryBundle::removeExternalCacheWithPath(library.path());

    EXPECT_EQ(readSettings(library.path()), others);
    EXPECT_TRUE(readFile(library / "Settings.plist").starts_with("<?xml"));
}

TEST(RemoveExternalCache, RewritesSettingsWithoutCacheKeysUnchanged)
{
    const fs::path sample = test::sampleFile("library/Settings.plist");
    SKIP_WITHOUT_SAMPLE(sample);
    test::TemporaryDirectory folder;
    auto library = LibraryFixture::typical(folder / "Copy.fcpbundle");
    fs::remove(library / "Settings.plist");
    fs::copy_file(sample, library / "Settings.plist");
    // A real settings file without cache keys must come back as an equal value.
    const PlistValue before = readSettings(library.path());
    ASSERT_NE(before.find("libraryID"), nullptr);

    LibraryBundle::removeExternalCacheWithPath(library.path());

    EXPECT_EQ(readSettings(library.path()), before);
}

TEST(RemoveExternalCache, LeavesAnythingButADictionaryAlone)
{
    // An array root, a truncated dictionary, an empty file and a thousand opening brackets hold no
    // dictionary, so each file must stay byte for byte.
    const std::pair<const char*, std::string> cases[] = {
        {"array", PropertyListWriter::serialize(PlistValue::array({PlistValue::string("cacheLocation")}),
                                                PropertyListWriter::Format::Xml)},
        {"garbage", "<plist><dict><key>cacheLocation</key>"},
        {"empty", ""},
        {"too deep", std::string(1000, '[')},
    };
    for (const auto& [name, contents] : cases) {
        test::TemporaryDirectory folder;
        auto library = LibraryFixture::typical(folder / "Copy.fcpbundle");
        library.addText("Settings.plist", contents);
        LibraryBundle::removeExternalCacheWithPath(library.path());
        EXPECT_EQ(readFile(library / "Settings.plist"), contents) << name;
    }
}

TEST(RemoveExternalCache, CreatesNothingWhereThereAreNoSettings)
{
    test::TemporaryDirectory folder;
    auto library = LibraryFixture::typical(folder / "Copy.fcpbundle");
    fs::remove(library / "Settings.plist");
    // With no Settings.plist, the call must create nothing, and a missing package must not appear.
    const auto before = snapshot(library.path());
    LibraryBundle::removeExternalCacheWithPath(library.path());
    LibraryBundle::removeExternalCacheWithPath(folder / "Gone.fcpbundle");
    EXPECT_EQ(snapshot(library.path()), before);
    EXPECT_FALSE(fs::exists(folder / "Gone.fcpbundle"));
}

} // namespace
} // namespace tolvane
