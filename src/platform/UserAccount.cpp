/*
 * Answers questions about the effective user from the passwd database and falls back to
 * environment variables. Each public call looks the account up afresh through lookUp, which copies
 * the fields it needs out of a local buffer. name and fullName prefer the database, while home
 * prefers $HOME. expandTilde uses home for a bare tilde and getpwnam_r for a named user.
 */
#include "platform/UserAccount.h"

#include <cstdlib>
#include <optional>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace tolvane {

namespace {

struct Account {
    std::string name;
    std::string home;
    std::string gecos;
};

// Asks the account database through one of the reentrant getpw*_r calls.
template <typename Lookup>
std::optional<Account> lookUp(Lookup lookup)
{
    long hint = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf answers -1 when it knows no limit, and 16384 bytes are used then. An entry larger
    // than the buffer makes the call fail, which is treated like a missing account.
    std::vector<char> buffer(hint > 0 ? static_cast<std::size_t>(hint) : 16384);
    passwd entry {};
    passwd* found = nullptr;
    if (lookup(&entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return std::nullopt;
    // The fields are copied into strings because entry points into buffer, which is freed on
    // return; a null gecos becomes empty.
    return Account{entry.pw_name, entry.pw_dir, entry.pw_gecos ? entry.pw_gecos : ""};
}

std::optional<Account> effectiveAccount()
{
    return lookUp([](passwd* e, char* b, std::size_t n, passwd** f) { return ::getpwuid_r(::geteuid(), e, b, n, f); });
}

std::string environment(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

} // namespace

std::string UserAccount::name()
{
    if (auto account = effectiveAccount())
        return account->name;
    return environment("USER");
}

std::string UserAccount::fullName()
{
    auto account = effectiveAccount();
    // The full name is the gecos text up to the first comma: "Jane Doe,Room 4,," gives "Jane Doe",
    // and text without a comma is kept whole.
    return account ? account->gecos.substr(0, account->gecos.find(',')) : std::string();
}

std::filesystem::path UserAccount::home()
{
    if (auto home = environment("HOME"); !home.empty())
        return home;
    if (auto account = effectiveAccount())
        return account->home;
    return "/";
}

std::string UserAccount::expandTilde(const std::string& path)
{
    if (path.empty() || path[0] != '~')
        return path;
    auto slash = path.find('/');
    // "~bob/docs" gives user "bob" and rest "/docs"; "~" alone gives an empty user and an empty
    // rest.
    auto user = path.substr(1, slash == std::string::npos ? std::string::npos : slash - 1);
    auto rest = slash == std::string::npos ? std::string() : path.substr(slash);
    std::string folder;
    if (user.empty()) {
        folder = home().string();
    } else {
        auto account = lookUp(
            [&user](passwd* e, char* b, std::size_t n, passwd** f) { return ::getpwnam_r(user.c_str(), e, b, n, f); });
        if (!account)
            return path;
        folder = account->home;
    }
    // This avoids a doubled slash when home is "/": "~/x" becomes "/x", not "//x".
    if (!rest.empty() && !folder.empty() && folder.back() == '/')
        folder.pop_back();
    return folder + rest;
}

} // namespace tolvane
