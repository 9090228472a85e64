/*
 * Checks ShellQuote::quoted by having bash print each quoted name with printf %s. The output must
 * match the name byte for byte, and the quoted word itself must hold no control byte. The names
 * cover quotes, a newline, shell syntax, bytes that are not UTF-8, an escape sequence, non-Latin
 * text, a leading dash and the empty string.
 */
#include "app/ShellQuote.h"

#include "support/Subprocess.h"

#include <gtest/gtest.h>

namespace tolvane {
namespace {

// What a shell makes of the quoted word is the text itself, byte for byte.
TEST(ShellQuote, AShellGivesBackEveryNameExactly)
{
    const std::string names[] = {
        "/Media/Wedding.fcpbundle",
        "/Media/Anna's Wedding.fcpbundle",
        "/Media/two\nlines.fcpbundle",
        "/Media/$HOME `date` \"quoted\" \\back.fcpbundle",
        "/Media/\xFF\xFE not UTF-8.fcpbundle",
        "/Media/\x1B[31mred.fcpbundle",
        "/Media/Årsmøte 写.fcpbundle",
        "-rf.fcpbundle",
        "",
    };
    for (const auto& name : names) {
        const std::string word = ShellQuote::quoted(name);
        SCOPED_TRACE(word);
        auto shown = test::Subprocess::run({"/bin/bash", "-c", "printf %s " + word});
        EXPECT_EQ(shown.status, 0) << shown.err;
        // A name that starts with a dash comes back with ./ in front, so it can never be read as
        // an option.
        EXPECT_EQ(shown.out, name.starts_with('-') ? "./" + name : name);
        for (const char c : word)
            EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20 || c == 0x7f) << "nothing raw reaches the terminal";
    }
    // An embedded single quote becomes: close quote, escaped quote, reopen quote.
    EXPECT_EQ(ShellQuote::quoted("/Media/Anna's.fcpbundle"), "'/Media/Anna'\\''s.fcpbundle'");
}

} // namespace
} // namespace tolvane
