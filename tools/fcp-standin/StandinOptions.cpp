#include "StandinOptions.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

namespace standin {

namespace {

std::string loginName()
{
    // Uses the passwd entry of the effective user, or "user" when there is none.
    if (const passwd* entry = ::getpwuid(::geteuid()))
        return entry->pw_name;
    return "user";
}

std::string hostName()
{
    char name[256] = {};
    // Passes one byte less than the zeroed buffer, so the name stays terminated even if it is cut.
    if (::gethostname(name, sizeof name - 1) != 0)
        return "localhost";
    return name;
}

std::optional<OwnerFiles> ownerFilesNamed(const std::string& name)
{
    if (name == "plist")
        return OwnerFiles::PropertyList;
    if (name == "text")
        return OwnerFiles::Text;
    if (name == "both")
        return OwnerFiles::Both;
    if (name == "none")
        return OwnerFiles::None;
    return std::nullopt;
}

template <typename Number>
std::optional<Number> number(const std::string& text)
{
    Number value{};
    // The whole text must be a number: "2.5" parses, but "2.5s" fails because end stops before the
    // last character.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

std::nullopt_t complain(const std::string& text)
{
    // Returns nullopt so that callers can write return complain(...).
    std::fprintf(stderr, "fcp-standin: %s\n%s", text.c_str(), StandinOptions::usage());
    return std::nullopt;
}

} // namespace

const char* StandinOptions::usage()
{
    return "Usage: fcp-standin [options] LIBRARY...\n"
           "Holds each library open as the editor does until SIGTERM or SIGINT, then\n"
           "closes it cleanly; SIGUSR1 quits as a crash would. Each library held goes\n"
           "first in the recent list of $XDG_CONFIG_HOME/com.apple.FinalCut.plist, which\n"
           "also lists the libraries held under \"FFActiveLibraries\" until a clean quit.\n"
           "  --user NAME, --host NAME   the owner written into the libraries\n"
           "  --owner-files plist|text|both|none   which owner files to write (plist)\n"
           "  --crash                    release without restoring \"__Sync__\"\n"
           "  --edit                     change a file in each library held, as saving edits does\n"
           "  --hold-for SECONDS         release on its own after that time\n"
           "  --ready-fd N               report on descriptor N once every library is held\n"
           "  --report PATH              append the same report to PATH (a file or a FIFO)\n";
}

std::optional<StandinOptions> StandinOptions::parse(const std::vector<std::string>& arguments)
{
    StandinOptions options;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // An option that needs a value matches only if another argument follows; "--user" as the
        // last argument falls through to the unknown-option branch.
        const bool hasValue = i + 1 < arguments.size();
        // Advancing i here keeps the value from being read again as a library.
        auto value = [&]() -> const std::string& { return arguments[++i]; };
        if (argument == "--crash") {
            options.crash = true;
        } else if (argument == "--edit") {
            options.edit = true;
        } else if (argument == "--user" && hasValue) {
            options.user = value();
        } else if (argument == "--host" && hasValue) {
            options.host = value();
        } else if (argument == "--owner-files" && hasValue) {
            const auto files = ownerFilesNamed(value());
            // arguments[i] is now the value, since value() advanced i.
            if (!files)
                return complain("unknown owner files " + arguments[i]);
            options.ownerFiles = *files;
        } else if (argument == "--hold-for" && hasValue) {
            options.holdForSeconds = number<double>(value());
            // Negative times are refused; zero is accepted.
            if (!options.holdForSeconds || *options.holdForSeconds < 0)
                return complain("not a number of seconds: " + arguments[i]);
        } else if (argument == "--ready-fd" && hasValue) {
            options.readyDescriptor = number<int>(value());
            if (!options.readyDescriptor || *options.readyDescriptor < 0)
                return complain("not a descriptor: " + arguments[i]);
        } else if (argument == "--report" && hasValue) {
            options.reportPath = value();
        } else if (argument == "--help" || argument == "-h") {
            std::fputs(usage(), stdout);
            std::exit(0);
        } else if (argument == "--") {
            // Everything after "--" is a library, even text that starts with dashes.
            options.libraries.insert(options.libraries.end(), arguments.begin() + static_cast<long>(i) + 1,
                                     arguments.end());
            break;
        } else if (argument.starts_with("--")) {
            return complain("unknown option " + argument);
        } else {
            // Any other argument is a library, including one with a single dash other than -h.
            options.libraries.emplace_back(argument);
        }
    }
    if (options.libraries.empty())
        return complain("no library given");
    // Defaults are filled in after the loop, so "--user" with an empty value also falls back to
    // the login name.
    if (options.user.empty())
        options.user = loginName();
    if (options.host.empty())
        options.host = hostName();
    return options;
}

} // namespace standin
