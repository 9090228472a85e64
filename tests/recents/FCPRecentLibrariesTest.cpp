/*
 * Exercises FCPRecentLibraries against Final Cut Pro preference files written on the fly: where
 * the file lives under XDG_CONFIG_HOME, which recent-library entries readFCPRecentLibraryURLs
 * turns into paths and in what order, and how watchFCPPreferences reports changes. Every test runs
 * inside FCPRecentLibrariesTest's temporary home, with HOME and the XDG folders pointed into it,
 * so preference files, libraries and trash lookups stay in the test. The watch tests install a
 * ManualMainQueue as the main queue and run it explicitly so handler calls can arrive. Each
 * handler call re-reads the file, so the test sees what was read at that moment.
 */
#include "recents/FCPRecentLibraries.h"

#include "base/ManualMainQueue.h"
#include "probe/LibraryBundle.h"
#include "platform/BookmarkWriter.h"
#include "platform/PropertyListWriter.h"
#include "support/ScopedEnvironment.h"
#include "support/Inotify.h"
#include "support/LibraryFixture.h"
#include "support/Skip.h"
#include "support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace tolvane {
namespace {

namespace fs = std::filesystem;
using Paths = std::vector<fs::path>;
using Format = PropertyListWriter::Format;

// Root of the shared sample files, fixed at build time by TOLVANE_FIXTURES_DIR; tests that need it
// skip through SKIP_WITHOUT_FIXTURES when it is not a folder.
const fs::path kFixtures = fs::path(TOLVANE_FIXTURES_DIR);

// Skips the current test, naming the folder in the message, when the sample files are absent,
// instead of failing every check.
#define SKIP_WITHOUT_FIXTURES()                                                                    \
    if (!fs::is_directory(kFixtures))                                                              \
    TOLVANE_SKIP() << "sample files not found at " << kFixtures << " (the shared fixtures folder)"

// Reads the whole file as raw bytes; a file that cannot be opened gives empty data rather than an
// error.
PlistValue::Data readBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return PlistValue::Data(std::istreambuf_iterator<char>(in), {});
}

// Replaces the file with exactly these bytes and adds no encoding or terminator, so tests can
// write truncated or malformed preferences that PropertyListWriter would not produce.
void writeBytes(const fs::path& path, std::string_view bytes)
{
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// One recent-library entry in its plain form: a bookmark's bytes stored directly as data.
PlistValue bookmark(const fs::path& library)
{
    return PlistValue::data(BookmarkWriter::bookmarkForPath(library.string()));
}

// Builds the root dictionary the reader expects; FFLastLibraryPath names another path, so the
// checks show that only FFRecentLibraries feeds the result.
PlistValue preferences(PlistValue::Array recents)
{
    return PlistValue::dictionary({{"FFRecentLibraries", PlistValue::array(std::move(recents))},
                                   {"FFLastLibraryPath", PlistValue::string("/elsewhere")}});
}

// Creates an empty library bundle at path, with setSync(true), and returns the path so it can be
// both bookmarked and expected.
fs::path makeLibrary(const fs::path& path)
{
    return test::LibraryFixture::empty(path).setSync(true).path();
}

// Every test gets its own home, configuration and data folders.
class FCPRecentLibrariesTest : public ::testing::Test {
protected:
    // Declared first, so it exists before the environment overrides below read its path, and it is
    // removed only after they have restored the previous values.
    test::TemporaryDirectory home;
    test::ScopedEnvironment homeVariable{"HOME", home.path().c_str()};
    // XDG_CONFIG_HOME and XDG_DATA_HOME point inside home, so configuration and trash lookups stay
    // inside each test's own folder.
    test::ScopedEnvironment config{"XDG_CONFIG_HOME", (home / "config").c_str()};
    test::ScopedEnvironment data{"XDG_DATA_HOME", (home / "data").c_str()};
    // Passed explicitly to the reader; it sits directly in home, not in the configuration folder,
    // because readFCPRecentLibraryURLs accepts any path.
    fs::path file = home / "com.apple.FinalCut.plist";
};

} // namespace

TEST_F(FCPRecentLibrariesTest, PreferencesLiveInTheConfigurationFolder)
{
    struct Case {
        const char* configHome;
        std::string folder;
    };
    const std::string h = home.path().string();
    // Unset, empty and relative values all fall back to $HOME/.config; an absolute value is used
    // with doubled slashes and "." removed, so "/srv//cfg/./" becomes "/srv/cfg".
    const std::vector<Case> cases = {
        {nullptr, h + "/.config"},
        {"", h + "/.config"},
        {"relative/config", h + "/.config"},
        {"/srv/cfg", "/srv/cfg"},
        {"/srv//cfg/./", "/srv/cfg"},
    };
    for (const auto& c : cases) {
        // A null value stands for the variable being unset, as the failure message labels it.
        test::ScopedEnvironment variable("XDG_CONFIG_HOME", c.configHome);
        EXPECT_EQ(FCPRecentLibraries::fcpPreferencesFolder(), c.folder) << (c.configHome ? c.configHome : "unset");
        EXPECT_EQ(FCPRecentLibraries::fcpPreferencesPath(), c.folder + "/com.apple.FinalCut.plist");
    }
}

TEST_F(FCPRecentLibrariesTest, ReadsExistingLibrariesFromTheLastEntryToTheFirstInBothEncodings)
{
    const auto a = makeLibrary(home / "Movies/A.fcpbundle");
    const auto b = makeLibrary(home / "Movies/B.fcpbundle");
    const auto c = makeLibrary(home / "Movies/With Space é.fcpbundle");
    const auto wrapped = makeLibrary(home / "Movies/Wrapped.fcpbundle");
    const auto copy = makeLibrary(home / "Movies/Copy.fcpbundle");
    // The TLVN marker makes this bundle count as a copy, which the reader leaves out.
    LibraryBundle::addTLVNMarkerWithPath(copy);
    // Placed under XDG_DATA_HOME's Trash/files, so it counts as trashed and is skipped.
    const auto trashed = makeLibrary(home / "data/Trash/files/Trashed.fcpbundle");

    auto oversized = BookmarkWriter::bookmarkForPath(a.string());
    // 2 << 20 is 2,097,152 bytes: a valid bookmark padded far past normal size, which the reader
    // refuses.
    oversized.resize(2 << 20);
    auto truncated = BookmarkWriter::bookmarkForPath(b.string());
    // Cut to half its length, so the bookmark cannot be parsed.
    truncated.resize(truncated.size() / 2);

    // Read from the last entry to the first, keeping duplicates: a, c, then the array, integer,
    // trashed, broken, truncated, copy, unmounted, "Other" and string-valued "Bookmark" entries
    // are skipped, wrapped is taken from its dictionary, oversized and empty data are skipped, b
    // is taken, Gone and the plain string for b are skipped, and a ends the list.
    const auto contents = preferences({
        bookmark(a),
        PlistValue::string(b.string()),
        bookmark(home / "Movies/Gone.fcpbundle"),
        bookmark(b),
        PlistValue::data({}),
        PlistValue::data(oversized),
        PlistValue::dictionary({{"Bookmark", bookmark(wrapped)}}),
        PlistValue::dictionary({{"Bookmark", PlistValue::string(c.string())}}),
        PlistValue::dictionary({{"Other", bookmark(c)}}),
        bookmark("/Volumes/NotMountedHere/Remote.fcpbundle"),
        bookmark(copy),
        PlistValue::data(truncated),
        PlistValue::data({'b', 'o', 'o', 'k', 0xff, 0xff, 0xff, 0xff}),
        bookmark(trashed),
        PlistValue::integer(7),
        PlistValue::array({bookmark(c)}),
        bookmark(c),
        bookmark(a),
    });
    // Binary and XML encodings of the same contents must give the same list.
    for (auto format : {Format::Binary, Format::Xml}) {
        ASSERT_TRUE(PropertyListWriter::writeAtomically(file, contents, format).ok());
        EXPECT_EQ(FCPRecentLibraries::readFCPRecentLibraryURLs(file.string()), (Paths{a, c, wrapped, b, a}))
            << (format == Format::Binary ? "binary" : "XML");
    }
    // Reading a bookmark to an unmounted volume must not create its mount point.
    EXPECT_FALSE(fs::exists("/Volumes/NotMountedHere"));
}

// A socket bound at `path` for as long as the value lives.
class BoundSocket {
public:
    // Creates a Unix stream socket and binds it to path so a socket file appears there; a failed
    // bind is recorded as a test failure, but the object is still built.
    explicit BoundSocket(const fs::path& path) : descriptor_(::socket(AF_UNIX, SOCK_STREAM, 0))
    {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // At most 107 bytes are copied into the zero-filled address, so sun_path stays
        // NUL-terminated.
        path.string().copy(address.sun_path, sizeof address.sun_path - 1);
        EXPECT_EQ(::bind(descriptor_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << path;
    }
    ~BoundSocket() { ::close(descriptor_); }
    // Copying is disabled, so the descriptor is closed exactly once.
    BoundSocket(const BoundSocket&) = delete;
    BoundSocket& operator=(const BoundSocket&) = delete;

private:
    int descriptor_;
};

// Read last to first, only library and the link to it survive, the link keeping its own path
// rather than its target's; the /proc file, the devices, fifo, socket, regular file, plain folder
// and the link to /dev/zero are all skipped.
TEST_F(FCPRecentLibrariesTest, OnlyLibraryFoldersAreListed)
{
    // Short names: a socket's path has to fit in 108 bytes.
    const auto library = makeLibrary(home / "A.fcpbundle");
    const auto fifo = home / "F.fcpbundle";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const auto socketPath = home / "S.fcpbundle";
    BoundSocket socket(socketPath);
    const auto regularFile = home / "File.fcpbundle";
    std::ofstream(regularFile) << "x";
    const auto plainFolder = home / "Plain";
    fs::create_directory(plainFolder);
    const auto linkToDevice = home / "Zero.fcpbundle";
    // A link with a library's name that leads to a device must be skipped like the device itself.
    fs::create_symlink("/dev/zero", linkToDevice);
    const auto linkToLibrary = home / "Link.fcpbundle";
    fs::create_directory_symlink(library, linkToLibrary);

    const auto contents = preferences({bookmark(fs::path("/proc/self/mem")), bookmark(fs::path("/dev/zero")),
                                       bookmark(fs::path("/dev/tty")), bookmark(fifo), bookmark(socketPath),
                                       bookmark(regularFile), bookmark(plainFolder), bookmark(linkToDevice),
                                       bookmark(linkToLibrary), bookmark(library)});
    ASSERT_TRUE(PropertyListWriter::writeAtomically(file, contents, Format::Binary).ok());
    EXPECT_EQ(FCPRecentLibraries::readFCPRecentLibraryURLs(file.string()), (Paths{library, linkToLibrary}));
}

// Each case overwrites the same file and must give an empty list, whether the bytes are no
// property list, the root is no dictionary, or FFRecentLibraries is missing or is not an array.
TEST_F(FCPRecentLibrariesTest, AFileThatCannotBeReadOrHoldsNoListGivesNothing)
{
    makeLibrary(home / "A.fcpbundle");
    const auto good = bookmark(home / "A.fcpbundle");
    // A folder with a preferences-like name, read as a file below.
    fs::create_directories(home / "folder.plist");
    struct Case {
        const char* name;
        std::string bytes;
    };
    const std::vector<Case> cases = {
        {"empty", ""},
        {"text", "FFRecentLibraries = (A, B)"},
        {"bplist header only", "bplist00"},
        {"root is an array", PropertyListWriter::serialize(PlistValue::array({good}), Format::Binary)},
        {"no list", PropertyListWriter::serialize(PlistValue::dictionary({{"FFOther", good}}), Format::Xml)},
        {"list is data",
         PropertyListWriter::serialize(PlistValue::dictionary({{"FFRecentLibraries", good}}), Format::Binary)},
        {"list is a dictionary",
         PropertyListWriter::serialize(
             PlistValue::dictionary({{"FFRecentLibraries", PlistValue::dictionary({{"0", good}})}}), Format::Xml)},
        {"list is a string",
         PropertyListWriter::serialize(
             PlistValue::dictionary({{"FFRecentLibraries", PlistValue::string("A.fcpbundle")}}), Format::Binary)},
    };
    for (const auto& c : cases) {
        writeBytes(file, c.bytes);
        EXPECT_EQ(FCPRecentLibraries::readFCPRecentLibraryURLs(file.string()), Paths{}) << c.name;
    }
    // A missing file, a folder and an empty path also give an empty list rather than an error.
    for (const auto& path : {home / "missing.plist", home / "folder.plist", fs::path()})
        EXPECT_EQ(FCPRecentLibraries::readFCPRecentLibraryURLs(path.string()), Paths{}) << path;
}

TEST_F(FCPRecentLibrariesTest, ATruncatedFileGivesSomeOfItsLibrariesInOrderOrNone)
{
    // all ends as {Three, Two, One}, the reverse of recents {One, Two, Three}, because the reader
    // goes from the last entry to the first.
    Paths all;
    PlistValue::Array recents;
    for (const char* name : {"One", "Two", "Three"}) {
        all.insert(all.begin(), makeLibrary(home / (std::string(name) + ".fcpbundle")));
        recents.push_back(bookmark(all.front()));
    }
    for (auto format : {Format::Binary, Format::Xml}) {
        const auto bytes = PropertyListWriter::serialize(preferences(recents), format);
        // Every strict prefix, from 0 bytes up to one byte short of the whole file.
        for (std::size_t length = 0; length < bytes.size(); ++length) {
            writeBytes(file, std::string_view(bytes).substr(0, length));
            const auto found = FCPRecentLibraries::readFCPRecentLibraryURLs(file.string());
            // std::includes ordered by position in all checks that found is a subsequence of all:
            // libraries keep their relative order and none is invented, though any may be missing.
            EXPECT_TRUE(std::includes(all.begin(), all.end(), found.begin(), found.end(),
                                      [&](const fs::path& x, const fs::path& y) {
                                          return std::find(all.begin(), all.end(), x)
                                              < std::find(all.begin(), all.end(), y);
                                      }))
                << "prefix of " << length << " bytes";
        }
        // The complete file gives every library.
        writeBytes(file, bytes);
        EXPECT_EQ(FCPRecentLibraries::readFCPRecentLibraryURLs(file.string()), all);
    }
}

TEST_F(FCPRecentLibrariesTest, RealBookmarksToUnmountedVolumesAndHostileFilesAreSkipped)
{
    SKIP_WITHOUT_FIXTURES();
    const auto present = makeLibrary(home / "Present.fcpbundle");
    PlistValue::Array recents;
    // Each sample bookmark becomes a data entry; the present library is added last, so it is read
    // first.
    for (const auto& entry : fs::directory_iterator(kFixtures / "bookmarks"))
        recents.push_back(PlistValue::data(readBytes(entry.path())));
    recents.push_back(bookmark(present));
    for (auto format : {Format::Binary, Format::Xml}) {
        ASSERT_TRUE(PropertyListWriter::writeAtomically(file, preferences(recents), format).ok());
        // The samples name /Volumes/Workspace, /Applications and /Users, none of which is here.
        EXPECT_EQ(FCPRecentLibraries::readFCPRecentLibraryURLs(file.string()), Paths{present});
    }
    // Every sample file, the bookmarks included, used directly as a preferences file yields no
    // libraries.
    for (const char* folder : {"plist/hostile", "plist/valid", "bookmarks"}) {
        for (const auto& entry : fs::directory_iterator(kFixtures / folder))
            EXPECT_EQ(FCPRecentLibraries::readFCPRecentLibraryURLs(entry.path().string()), Paths{}) << entry.path();
    }
}

namespace {

// Adds the main queue and a watch whose handler records each reported path and what reading it
// gave.
class FCPPreferencesWatchTest : public FCPRecentLibrariesTest {
protected:
    void SetUp() override { MainQueue::install(queue); }
    void TearDown() override
    {
        // The watch is disposed while the test's queue is still installed, before MainQueue is
        // cleared.
        watch.dispose();
        MainQueue::install(nullptr);
    }

    void startWatching()
    {
        // Each call records the path and reads it at once, so lastRead shows the file as it was
        // when that call ran.
        watch = FCPRecentLibraries::watchFCPPreferences([this](const std::string& path) {
            paths.push_back(path);
            lastRead = FCPRecentLibraries::readFCPRecentLibraryURLs(path);
        });
    }

    // Runs the queue until count calls have been recorded; returns false if that has not happened
    // within 5.
    bool waitForChanges(std::size_t count) { return queue->runUntil([&] { return paths.size() >= count; }, 5); }

    // Lets whatever is on its way arrive.
    void settle() { queue->runUntil([] { return false; }, 0.1); }

    void writePreferences(const Paths& libraries)
    {
        PlistValue::Array recents;
        for (const auto& library : libraries)
            recents.push_back(bookmark(library));
        // Always writes to fcpPreferencesPath, which follows whatever XDG_CONFIG_HOME holds at
        // that moment.
        ASSERT_TRUE(PropertyListWriter::writeAtomically(preferencesFile(), preferences(recents), Format::Binary).ok());
    }

    std::string preferencesFile() const { return FCPRecentLibraries::fcpPreferencesPath(); }
    fs::path folder() const { return FCPRecentLibraries::fcpPreferencesFolder(); }

    std::shared_ptr<ManualMainQueue> queue = std::make_shared<ManualMainQueue>();
    // Empty until startWatching; disposed again in TearDown.
    Disposable watch;
    std::vector<std::string> paths;
    Paths lastRead;
};

} // namespace

// Files beside the preferences file, one with a longer name, and a same-named file in a subfolder
// must all be ignored.
TEST_F(FCPPreferencesWatchTest, EachRewriteOfThePreferenceFileIsReadAndOtherFilesAreIgnored)
{
    fs::create_directories(folder());
    const auto a = makeLibrary(home / "A.fcpbundle");
    const auto b = makeLibrary(home / "B.fcpbundle");
    startWatching();

    writeBytes(folder() / "com.apple.other.plist", "x");
    PropertyListWriter::writeAtomically(folder() / "com.apple.FinalCut.plist.backup", preferences({}), Format::Xml);
    fs::create_directories(folder() / "com.apple.FinalCut");
    writeBytes(folder() / "com.apple.FinalCut" / "com.apple.FinalCut.plist", "x");
    // settle runs the queue for its whole time, so any stray call is recorded before the check.
    settle();
    EXPECT_TRUE(paths.empty());

    writePreferences({a, b});
    ASSERT_TRUE(waitForChanges(1));
    settle();
    // Settling after the first call shows that one atomic rewrite gives exactly one call.
    EXPECT_EQ(paths, std::vector<std::string>{preferencesFile()});
    // The reader goes last to first, so {a, b} written reads as {b, a}.
    EXPECT_EQ(lastRead, (Paths{b, a}));

    // Removing the file also counts as a change, and reading the missing file gives an empty list.
    fs::remove(preferencesFile());
    ASSERT_TRUE(waitForChanges(2));
    settle();
    EXPECT_EQ(lastRead, Paths{});
    EXPECT_EQ(paths.size(), 2u);
}

TEST_F(FCPPreferencesWatchTest, DroppedEventsCauseARead)
{
    fs::create_directories(folder());
    const auto a = makeLibrary(home / "A.fcpbundle");
    writePreferences({a});
    startWatching();

    // After the inotify queue overflows and events are lost, the watch still reports the
    // preferences file once.
    ASSERT_TRUE(test::overflowInotifyQueue(folder()));
    ASSERT_TRUE(waitForChanges(1));
    EXPECT_EQ(paths.front(), preferencesFile());
    EXPECT_EQ(lastRead, Paths{a});

    // The watch goes on after the overflow.
    paths.clear();
    // Rewrites after the overflow still reach the handler.
    writePreferences({});
    ASSERT_TRUE(waitForChanges(1));
    EXPECT_EQ(lastRead, Paths{});
}

TEST_F(FCPPreferencesWatchTest, APreferencesFolderThatAppearsLaterIsWatchedFromThen)
{
    // Two levels of the configuration folder do not exist yet when watching starts.
    test::ScopedEnvironment deeper("XDG_CONFIG_HOME", (home / "not/yet/config").c_str());
    const auto a = makeLibrary(home / "A.fcpbundle");
    // Counted before starting, so the count after dispose shows that everything opened while
    // waiting was released.
    const int instancesBefore = test::openInotifyInstances();
    startWatching();
    settle();
    EXPECT_TRUE(paths.empty());

    // Unrelated changes beside the missing folders cause no read.
    writeBytes(home / "unrelated", "x");
    // A sibling of the missing folder, which must not be taken for it.
    fs::create_directories(home / "not/other");
    settle();
    EXPECT_TRUE(paths.empty());

    // Created all at once with the file in it, as an installer or a sync tool would.
    fs::create_directories(home / "staging");
    PropertyListWriter::writeAtomically(home / "staging/com.apple.FinalCut.plist", preferences({bookmark(a)}), Format::Binary);
    fs::create_directories(home / "not/yet");
    // The folder appears in one rename with the file already inside, so the file gets no event of
    // its own, yet a call must follow.
    fs::rename(home / "staging", folder());
    ASSERT_TRUE(waitForChanges(1));
    EXPECT_EQ(lastRead, Paths{a});

    // Once it has appeared, the folder is watched for ordinary rewrites too.
    paths.clear();
    writePreferences({});
    ASSERT_TRUE(waitForChanges(1));
    EXPECT_EQ(lastRead, Paths{});

    watch.dispose();
    EXPECT_EQ(test::openInotifyInstances(), instancesBefore);
}

TEST_F(FCPPreferencesWatchTest, APreferencesFolderRemovedOrReplacedIsWatchedAgain)
{
    fs::create_directories(folder());
    const auto a = makeLibrary(home / "A.fcpbundle");
    startWatching();

    // Removing the whole folder counts as a change.
    fs::remove_all(folder());
    ASSERT_TRUE(waitForChanges(1));
    settle();
    // The recreated folder is watched again; the check waits for the content read, not for a count
    // of calls.
    fs::create_directories(folder());
    writePreferences({a});
    ASSERT_TRUE(queue->runUntil([&] { return lastRead == Paths{a}; }, 5));

    // Moved away: changes inside the old folder no longer count, the new one does.
    fs::rename(folder(), home / "moved");
    fs::create_directories(folder());
    // settle lets the move and the new folder be handled before paths is cleared, so only later
    // calls count.
    settle();
    paths.clear();
    // Written into the moved-away folder, which must cause no call.
    PropertyListWriter::writeAtomically(home / "moved/com.apple.FinalCut.plist", preferences({}), Format::Binary);
    settle();
    EXPECT_TRUE(paths.empty());
    writePreferences({});
    ASSERT_TRUE(waitForChanges(1));
    EXPECT_EQ(lastRead, Paths{});
}

TEST_F(FCPPreferencesWatchTest, DisposingStopsTheWatchAndReleasesIt)
{
    // Counted before anything is watched, so each dispose must come back to this number.
    const int instancesBefore = test::openInotifyInstances();
    fs::create_directories(folder());
    const auto a = makeLibrary(home / "A.fcpbundle");

    // Disposed from its own handler, in the middle of a batch of events.
    watch = FCPRecentLibraries::watchFCPPreferences([&](const std::string& path) {
        // Disposing inside the handler must stop every further call, even for events already in
        // the same batch.
        paths.push_back(path);
        watch.dispose();
    });
    // Two rewrites in a row, so more events are pending when the handler disposes.
    writePreferences({a});
    writePreferences({});
    ASSERT_TRUE(waitForChanges(1));
    writePreferences({a});
    settle();
    EXPECT_EQ(paths.size(), 1u);
    EXPECT_EQ(test::openInotifyInstances(), instancesBefore);

    // Disposed while waiting for the folder to appear.
    test::ScopedEnvironment missing("XDG_CONFIG_HOME", (home / "missing/config").c_str());
    startWatching();
    // Waiting for a missing folder holds exactly one inotify instance.
    EXPECT_EQ(test::openInotifyInstances(), instancesBefore + 1);
    watch.dispose();
    // Creating the folder and the file after dispose must not bring the watch back.
    fs::create_directories(folder());
    writePreferences({a});
    settle();
    EXPECT_EQ(paths.size(), 1u);
    EXPECT_EQ(test::openInotifyInstances(), instancesBefore);
}

} // namespace tolvane
