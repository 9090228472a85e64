/*
 * Checks the preference layer against a PlistDefaults kept in a temporary folder. Each test
 * installs that store as the shared Defaults before it runs and clears it after, so Preferences
 * reads and writes only the test's own file. The tests cover three things: what registering
 * defaults yields without writing anything, which stored key the custom folder uses, and how the
 * stored destination text maps to a Destination.
 */
#include "settings/Preferences.h"

#include "platform/PlistDefaults.h"
#include "settings/PreferenceKeys.h"
#include "support/TemporaryDirectory.h"

#include <gtest/gtest.h>

namespace tolvane {
namespace {

class PreferencesTest : public testing::Test {
protected:
    void SetUp() override { Defaults::setShared(defaults); }
    void TearDown() override { Defaults::setShared(nullptr); }

    test::TemporaryDirectory folder;
    // The store's file sits inside folder, and folder is declared first, so the folder exists
    // before this member is built.
    std::shared_ptr<PlistDefaults> defaults = std::make_shared<PlistDefaults>(folder / "io.tolvane.Tolvane.plist");
};

TEST_F(PreferencesTest, AFirstStartReadsTheRegisteredDefaultsOnly)
{
    Preferences::registerDefaults();
    EXPECT_FALSE(defaults->boolForKey(PreferenceKeys::setup));
    EXPECT_FALSE(defaults->boolForKey(PreferenceKeys::openAtLogin));
    EXPECT_FALSE(defaults->boolForKey(PreferenceKeys::openLibsWithTLVN));
    EXPECT_TRUE(defaults->boolForKey(PreferenceKeys::deleteTemps));
    EXPECT_EQ(defaults->stringForKey(PreferenceKeys::destination), "videos");
    EXPECT_EQ(defaults->stringForKey(PreferenceKeys::customFolder), std::nullopt);
    EXPECT_EQ(Preferences::destination(), Preferences::Destination::Videos);
    // Registering defaults gives the answers above, yet the plist file is still not created on
    // disk.
    EXPECT_FALSE(std::filesystem::exists(defaults->path()));
}

TEST_F(PreferencesTest, TheCustomFolderLivesUnderTheEmptyKey)
{
    defaults->setObject("/srv/copies", PreferenceKeys::customFolder);
    // A fresh PlistDefaults on the same path reads what was saved to disk, so this checks the
    // written file and not the in-memory copy.
    EXPECT_EQ(PlistDefaults(defaults->path()).storedValue(""), PlistValue::string("/srv/copies"));
}

TEST_F(PreferencesTest, DestinationFollowsTheExactStoredText)
{
    using Destination = Preferences::Destination;
    Preferences::registerDefaults();
    EXPECT_EQ(Preferences::destination(), Destination::Videos);
    // Only the three exact lowercase texts choose their own case. Any other text, including case
    // variants, the empty text and unknown words, falls back to Videos.
    const std::pair<const char*, Destination> cases[] = {
        {"original", Destination::Original}, {"videos", Destination::Videos}, {"custom", Destination::Custom},
        {"Custom", Destination::Videos},     {"ORIGINAL", Destination::Videos}, {"", Destination::Videos},
        {"movies", Destination::Videos},
    };
    for (const auto& [text, expected] : cases) {
        defaults->setObject(text, PreferenceKeys::destination);
        EXPECT_EQ(Preferences::destination(), expected) << text;
    }
    // A stored value that is not text also yields Videos.
    defaults->setBool(true, PreferenceKeys::destination);
    EXPECT_EQ(Preferences::destination(), Destination::Videos);
}

} // namespace
} // namespace tolvane
