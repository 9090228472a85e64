/*
 * Exercises PlistDefaults, a preferences store kept in one property-list file: typed reads, writes
 * that land in the file as XML, registered fallbacks kept only in memory, recovery from files that
 * cannot be parsed, and behaviour when the folder or file cannot be written or read. Most tests
 * act on a store and then reopen the file with a fresh store or with PropertyListReader to see
 * what was really saved. Read-only folders and unprivileged runs come from helpers that return no
 * status where the system cannot provide them, and those tests then skip.
 */
#include "platform/PlistDefaults.h"
#include "platform/PropertyListReader.h"
#include "platform/PropertyListWriter.h"
#include "base/SystemLog.h"
#include "support/FileText.h"
#include "support/ReadOnlyFolder.h"
#include "support/ScopedEnvironment.h"
#include "support/Skip.h"
#include "support/TemporaryDirectory.h"
#include "support/Unprivileged.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>
#include <sys/stat.h>

namespace tolvane {
using tolvane::test::readFile;

namespace {


// Creates the parent folders first, since the fixture path sits two folders below the temporary
// home.
void writeFile(const std::filesystem::path& path, std::string_view bytes)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

void writeList(const std::filesystem::path& path, const PlistValue& value)
{
    writeFile(path, PropertyListWriter::serialize(value, PropertyListWriter::Format::Xml));
}

// A file that fails to parse is recorded as a test failure and gives a default PlistValue, so the
// caller's comparison still runs.
PlistValue readList(const std::filesystem::path& path)
{
    auto contents = PropertyListReader::readFile(path);
    EXPECT_TRUE(contents.ok());
    return contents.ok() ? contents.value() : PlistValue();
}

class PlistDefaultsTest : public testing::Test {
protected:
    test::TemporaryDirectory home;
    // Nothing is created here; the store makes the file and its folders on its first write.
    std::filesystem::path path = home.path() / "config" / "tolvane" / "io.tolvane.Tolvane.plist";
};

TEST_F(PlistDefaultsTest, ReadsOnlyValuesOfTheAskedType)
{
    writeList(path, PlistValue::dictionary({
        {"yes", PlistValue::boolean(true)},
        {"no", PlistValue::boolean(false)},
        {"text", PlistValue::string("videos")},
        {"emptyText", PlistValue::string("")},
        {"one", PlistValue::integer(1)},
        {"list", PlistValue::array({PlistValue::boolean(true)})},
    }));
    PlistDefaults defaults(path);

    struct Case {
        const char* key;
        bool boolean;
        std::optional<std::string> text;
    };
    // Only a stored Boolean answers boolForKey and only a stored string answers stringForKey; an
    // integer, an array, an absent key and the empty key give false and nullopt, while an empty
    // string still counts as a string.
    const Case cases[] = {
        {"yes", true, std::nullopt},
        {"no", false, std::nullopt},
        {"text", false, "videos"},
        {"emptyText", false, ""},
        {"one", false, std::nullopt},
        {"list", false, std::nullopt},
        {"absent", false, std::nullopt},
        {"", false, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(defaults.boolForKey(c.key), c.boolean) << c.key;
        EXPECT_EQ(defaults.stringForKey(c.key), c.text) << c.key;
    }
}

TEST_F(PlistDefaultsTest, ChangesSurviveAFreshStoreOnTheSameFile)
{
    {
        PlistDefaults defaults(path);
        defaults.setBool(true, "setup");
        defaults.setBool(false, "deleteTemps");
        // setObject takes the value first and the key second, so this stores under the empty key.
        defaults.setObject("/media/shared/copies", "");
        defaults.setObject("custom", "destination");
        // Setting a key again replaces its entry, which is why the file ends with four keys, not
        // five.
        defaults.setBool(true, "setup");
    }
    EXPECT_EQ(readFile(path).rfind("<?xml", 0), 0u);

    PlistDefaults reloaded(path);
    EXPECT_TRUE(reloaded.boolForKey("setup"));
    EXPECT_FALSE(reloaded.boolForKey("deleteTemps"));
    EXPECT_EQ(reloaded.stringForKey(""), "/media/shared/copies");
    EXPECT_EQ(reloaded.stringForKey("destination"), "custom");
    EXPECT_EQ(readList(path).asDictionary()->size(), 4u);
}

TEST_F(PlistDefaultsTest, KeepsValuesOfOtherTypesOnRewrite)
{
    const PlistValue foreign = PlistValue::dictionary({
        {"count", PlistValue::integer(-3)},
        {"when", PlistValue::date({757382400})},
        {"bytes", PlistValue::data({0, 1, 0xFF})},
        {"nested", PlistValue::array({PlistValue::dictionary({{"k", PlistValue::real(0.5)}})})},
        {"setup", PlistValue::string("not a Boolean")},
    });
    writeList(path, foreign);

    PlistDefaults defaults(path);
    // A string under a Boolean key reads as false, yet the rewrite caused by the next set must
    // keep it and the integer, date, data and nested values exactly as they were.
    EXPECT_FALSE(defaults.boolForKey("setup"));
    defaults.setBool(true, "openAtLogin");

    PlistValue expected = foreign;
    expected.set("openAtLogin", PlistValue::boolean(true));
    EXPECT_TRUE(readList(path) == expected);
}

TEST_F(PlistDefaultsTest, RegisteredValuesAreFallbacksThatNeverReachTheFile)
{
    PlistDefaults defaults(path);
    // Registered values answer reads but are never written: the file still does not exist, and the
    // first real write stores only the key that was set.
    defaults.registerDefaults({{"deleteTemps", PlistValue::boolean(true)}, {"destination", PlistValue::string("videos")}});
    EXPECT_TRUE(defaults.boolForKey("deleteTemps"));
    EXPECT_EQ(defaults.stringForKey("destination"), "videos");
    EXPECT_FALSE(std::filesystem::exists(path));

    defaults.setBool(true, "setup");
    EXPECT_TRUE(readList(path) == PlistValue::dictionary({{"setup", PlistValue::boolean(true)}}));

    // A stored value wins over the registered one, even one of the wrong type.
    defaults.setBool(false, "deleteTemps");
    defaults.setObject("yes", "destination");
    EXPECT_FALSE(defaults.boolForKey("deleteTemps"));
    EXPECT_EQ(defaults.stringForKey("destination"), "yes");
    // The file is rewritten behind the store's back here and below, and the store's next reads
    // must follow it.
    writeList(path, PlistValue::dictionary({{"deleteTemps", PlistValue::string("true")}}));
    EXPECT_FALSE(defaults.boolForKey("deleteTemps"));

    // Without stored values the registered ones come back.
    writeList(path, PlistValue::dictionary());
    EXPECT_TRUE(defaults.boolForKey("deleteTemps"));
    EXPECT_EQ(defaults.stringForKey("destination"), "videos");

    // Registrations belong to one store object, so a new store on the same file has none.
    PlistDefaults fresh(path);
    EXPECT_FALSE(fresh.boolForKey("deleteTemps"));
    EXPECT_EQ(fresh.stringForKey("destination"), std::nullopt);
}

TEST_F(PlistDefaultsTest, SetsAnUnusableFileAsideAndStartsAfresh)
{
    struct Case {
        const char* name;
        std::string bytes;
    };
    // Each case is a file the store cannot use: text that is not a property list, XML cut after
    // 120 bytes, an empty file, and roots that are an array or a string rather than a dictionary.
    const Case cases[] = {
        {"not a property list", "setup = YES\n"},
        {"truncated XML", PropertyListWriter::serialize(PlistValue::dictionary({{"setup", PlistValue::boolean(true)}}),
                                                        PropertyListWriter::Format::Xml)
                              .substr(0, 120)},
        {"empty file", ""},
        {"array at the root", PropertyListWriter::serialize(PlistValue::array({PlistValue::boolean(true)}),
                                                            PropertyListWriter::Format::Xml)},
        {"text at the root", PropertyListWriter::serialize(PlistValue::string("setup"), PropertyListWriter::Format::Binary)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TemporaryDirectory folder;
        const auto file = folder / "io.tolvane.Tolvane.plist";
        writeFile(file, c.bytes);
        // An older bad file already set aside is kept too.
        writeFile(folder / "io.tolvane.Tolvane.plist.corrupt", "older");

        // Setting the file aside must log exactly one line, and the later write must add none.
        ScopedLogCapture log;
        PlistDefaults defaults(file);
        EXPECT_FALSE(defaults.boolForKey("setup"));
        EXPECT_EQ(log.lines().size(), 1u);
        EXPECT_FALSE(std::filesystem::exists(file));
        EXPECT_EQ(readFile(folder / "io.tolvane.Tolvane.plist.corrupt"), "older");
        // The name .corrupt is taken, so the bad file moves to .corrupt-1 with its bytes
        // unchanged.
        EXPECT_EQ(readFile(folder / "io.tolvane.Tolvane.plist.corrupt-1"), c.bytes);

        defaults.setBool(true, "setup");
        // The file written after recovery must read back in a fresh store, and writing it must
        // leave the set-aside copy alone.
        EXPECT_TRUE(PlistDefaults(file).boolForKey("setup"));
        EXPECT_EQ(readFile(folder / "io.tolvane.Tolvane.plist.corrupt-1"), c.bytes);
        EXPECT_EQ(log.lines().size(), 1u);
    }
}

TEST_F(PlistDefaultsTest, KeepsChangesInMemoryWhenTheFolderCannotBeWritten)
{
    writeList(path, PlistValue::dictionary({{"deleteTemps", PlistValue::boolean(true)}}));
    const std::string before = readFile(path);
    // The lambda runs with the folder read-only and its return code says which check failed; an
    // empty status means the folder could not be made read-only.
    auto status = test::runWithReadOnlyFolder(path.parent_path(), [&] {
        ScopedLogCapture log;
        PlistDefaults defaults(path);
        defaults.setBool(false, "deleteTemps");
        defaults.setObject("original", "destination");
        if (defaults.boolForKey("deleteTemps") || defaults.stringForKey("destination") != "original")
            return 1;
        if (log.lines().size() != 2 || !log.contains("Unable to save preferences"))
            return 2;
        return 0;
    });
    if (!status)
        TOLVANE_SKIP() << "cannot make a folder read-only here";
    EXPECT_EQ(*status, 0);
    // The unwritable folder must leave the original file byte for byte as it was, after two failed
    // saves each logged once.
    EXPECT_EQ(readFile(path), before);
}

TEST_F(PlistDefaultsTest, NeverReplacesAnUnusableFileThatCannotBeMovedAside)
{
    writeFile(path, "garbage");
    // The garbage cannot be renamed in a read-only folder, so the store must log that, still keep
    // the setting in memory, and leave the file as it was with no .corrupt copy.
    auto status = test::runWithReadOnlyFolder(path.parent_path(), [&] {
        ScopedLogCapture log;
        PlistDefaults defaults(path);
        defaults.setBool(true, "setup");
        if (!defaults.boolForKey("setup"))
            return 1;
        return log.contains("could not be moved aside") ? 0 : 2;
    });
    if (!status)
        TOLVANE_SKIP() << "cannot make a folder read-only here";
    EXPECT_EQ(*status, 0);
    EXPECT_EQ(readFile(path), "garbage");
    EXPECT_FALSE(std::filesystem::exists(path.string() + ".corrupt"));
}

TEST_F(PlistDefaultsTest, NoDefaultStandsInForAChoiceInAFileThatCannotBeRead)
{
    writeList(path, PlistValue::dictionary({{"deleteTemps", PlistValue::boolean(false)}}));
    const std::string before = readFile(path);
    // The home goes to the unprivileged user and the file's mode is cleared, so that user cannot
    // read it; as root a mode of 0 would not stop the read.
    test::handToUnprivileged(home.path());
    ::chmod(path.c_str(), 0);
    auto status = test::runUnprivileged([&] {
        PlistDefaults defaults(path);
        defaults.registerDefaults({{"deleteTemps", PlistValue::boolean(true)}, {"destination", PlistValue::string("videos")}});
        // True here would let the deleter remove copies the user chose to keep.
        if (defaults.boolForKey("deleteTemps") || defaults.stringForKey("destination"))
            return 1;
        // A store that could not read its file reports its contents unknown, refuses to store, and
        // fails a commit, so it never overwrites choices it never saw.
        if (defaults.contentsKnown() || defaults.canStore() || defaults.commitValue(PlistValue::boolean(true), "setup"))
            return 2;
        // A choice made in this run still counts, in memory.
        defaults.setBool(true, "deleteTemps");
        return defaults.boolForKey("deleteTemps") ? 0 : 3;
    });
    if (!status)
        TOLVANE_SKIP() << "cannot run a process without file-permission rights here";
    EXPECT_EQ(*status, 0);
    ::chmod(path.c_str(), 0600);
    EXPECT_EQ(readFile(path), before);
}

TEST_F(PlistDefaultsTest, AReadOnlyStoreNeverMovesOrWritesAFile)
{
    writeFile(path, "garbage");
    // A read-only store leaves even an unusable file in place, and with contents unknown it
    // answers no value at all rather than the registered default.
    PlistDefaults defaults(path, PlistDefaults::Access::ReadOnly);
    defaults.registerDefaults({{"deleteTemps", PlistValue::boolean(true)}});
    EXPECT_FALSE(defaults.contentsKnown());
    EXPECT_FALSE(defaults.boolForKey("deleteTemps"));
    defaults.setBool(true, "setup");
    EXPECT_TRUE(defaults.boolForKey("setup"));
    EXPECT_FALSE(defaults.canStore());
    EXPECT_FALSE(defaults.commitValue(PlistValue::boolean(true), "openAtLogin"));
    EXPECT_EQ(readFile(path), "garbage");
    EXPECT_FALSE(std::filesystem::exists(path.string() + ".corrupt"));

    std::filesystem::remove(path);
    // With no file at all, a read-only store's write still creates nothing.
    PlistDefaults(path, PlistDefaults::Access::ReadOnly).setBool(true, "setup");
    EXPECT_FALSE(std::filesystem::exists(path.parent_path() / "io.tolvane.Tolvane.plist"));
}

TEST_F(PlistDefaultsTest, ACommitThatCannotBeSavedLeavesTheStoreAsItWas)
{
    writeList(path, PlistValue::dictionary({{"openAtLogin", PlistValue::boolean(true)}}));
    auto status = test::runWithReadOnlyFolder(path.parent_path(), [&] {
        PlistDefaults defaults(path);
        // commitValue reports a failed save and changes nothing in memory, so the stored true
        // survives; the later case shows the same for a value set only in memory.
        if (defaults.canStore() || defaults.commitValue(PlistValue::boolean(false), "openAtLogin"))
            return 1;
        if (!defaults.boolForKey("openAtLogin"))
            return 2;
        // A value kept in memory earlier is not lost by a failed commit of the same key.
        defaults.setBool(true, "setup");
        if (defaults.commitValue(PlistValue::boolean(false), "setup") || !defaults.boolForKey("setup"))
            return 3;
        return 0;
    });
    if (!status)
        TOLVANE_SKIP() << "cannot make a folder read-only here";
    EXPECT_EQ(*status, 0);
    PlistDefaults writable(path);
    EXPECT_TRUE(writable.canStore());
    EXPECT_TRUE(writable.commitValue(PlistValue::boolean(false), "openAtLogin"));
    EXPECT_FALSE(PlistDefaults(path).boolForKey("openAtLogin"));
}

TEST_F(PlistDefaultsTest, TwoStoresOnOneFileKeepEachOthersChanges)
{
    // As the running application and the command line do.
    PlistDefaults application(path);
    PlistDefaults commandLine(path);
    application.setBool(true, "setup");
    commandLine.setObject("original", "destination");
    // One store sees the other's write, and its own later write must not drop it, as the fresh
    // store below confirms.
    EXPECT_EQ(application.stringForKey("destination"), "original");
    application.setBool(true, "openLibsWithTLVN");

    PlistDefaults fresh(path);
    EXPECT_TRUE(fresh.boolForKey("setup"));
    EXPECT_TRUE(fresh.boolForKey("openLibsWithTLVN"));
    EXPECT_EQ(fresh.stringForKey("destination"), "original");
}

TEST_F(PlistDefaultsTest, ReadsFromOtherThreadsWhileTheMainThreadWrites)
{
    PlistDefaults defaults(path);
    defaults.registerDefaults({{"destination", PlistValue::string("videos")}});
    std::atomic<bool> done{false};
    std::atomic<int> unexpected{0};
    std::vector<std::thread> readers;
    // Three threads read while the main thread writes; any text other than the two strings ever
    // set or registered counts as unexpected.
    for (int i = 0; i < 3; ++i) {
        readers.emplace_back([&] {
            while (!done) {
                const auto text = defaults.stringForKey("destination");
                if (text != "videos" && text != "original")
                    ++unexpected;
                defaults.boolForKey("deleteTemps");
            }
        });
    }
    // Sixty rounds: the last, i = 59, sets deleteTemps to 59 % 3 == 0, which is false, and the
    // fresh store checks that final value.
    for (int i = 0; i < 60; ++i) {
        defaults.setObject(i % 2 ? "videos" : "original", "destination");
        defaults.setBool(i % 3 == 0, "deleteTemps");
    }
    done = true;
    for (auto& reader : readers)
        reader.join();
    EXPECT_EQ(unexpected, 0);
    EXPECT_FALSE(PlistDefaults(path).boolForKey("deleteTemps"));
}

TEST_F(PlistDefaultsTest, TheSharedStoreIsTheFileInTheConfigFolder)
{
    test::ScopedEnvironment config("XDG_CONFIG_HOME", (home.path() / "config").c_str());
    // Clearing the shared store makes the next shared() call build one under the changed
    // XDG_CONFIG_HOME, and clearing it again keeps that store from outliving the test.
    Defaults::setShared(nullptr);
    Defaults::shared()->setObject("original", "destination");
    Defaults::setShared(nullptr);
    EXPECT_EQ(PlistDefaults(path).stringForKey("destination"), "original");
}

} // namespace
} // namespace tolvane
