/*
 * Checks a release feed for a newer version, one check at a time. `checkForUpdates` sets
 * `checking_`, subscribes to the feed signal, and funnels its next, failed and completed events
 * into a single answer that calls `finish`. `finish` clears `checking_`, compares the release
 * version with `currentVersion`, and reports through the reporter if one is set.
 * `Options::readFeed` replaces the network fetch. The shared updater is created lazily without a
 * reporter unless `setShared` installed another.
 */
#include "settings/Updater.h"

#include "base/SharedInstance.h"
#include "base/SystemLog.h"

#include <charconv>
#include <vector>

namespace tolvane {

namespace {

SharedInstance<Updater> sharedUpdater;

// Parses dotted numbers, so "1.2.10" gives {1, 2, 10}. Empty text, signs, letters as in "1.2b",
// "1..2", a trailing dot and values too large for unsigned long all give nothing.
std::optional<std::vector<unsigned long>> versionNumbers(std::string_view text)
{
    std::vector<unsigned long> numbers;
    for (;;) {
        unsigned long number = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
        if (error != std::errc() || end == text.data())
            return std::nullopt;
        numbers.push_back(number);
        text.remove_prefix(static_cast<std::size_t>(end - text.data()));
        if (text.empty())
            return numbers;
        // Any separator other than a dot fails. After a trailing dot the text is empty, and the
        // next `from_chars` then fails.
        if (text.front() != '.')
            return std::nullopt;
        text.remove_prefix(1);
    }
}

} // namespace

Updater::Updater(std::shared_ptr<UpdateReporter> reporter, Options options)
    : reporter_(std::move(reporter)), options_(std::move(options))
{
}

Updater::~Updater()
{
    check_.dispose();
}

std::shared_ptr<Updater> Updater::create(std::shared_ptr<UpdateReporter> reporter)
{
    return create(std::move(reporter), Options());
}

std::shared_ptr<Updater> Updater::create(std::shared_ptr<UpdateReporter> reporter, Options options)
{
    return std::shared_ptr<Updater>(new Updater(std::move(reporter), std::move(options)));
}

std::shared_ptr<Updater> Updater::shared()
{
    return sharedUpdater.get([] { return create(nullptr); });
}

void Updater::setShared(std::shared_ptr<Updater> updater)
{
    sharedUpdater.set(std::move(updater));
}

std::optional<int> Updater::compareVersions(std::string_view a, std::string_view b)
{
    auto left = versionNumbers(a);
    auto right = versionNumbers(b);
    if (!left || !right)
        return std::nullopt;
    // Padding with zeros makes "1.2" equal "1.2.0". The vectors then compare number by number, so
    // "1.10" against "1.9" compares 10 with 9 and gives 1.
    const std::size_t length = std::max(left->size(), right->size());
    left->resize(length);
    right->resize(length);
    return *left < *right ? -1 : *left > *right ? 1 : 0;
}

void Updater::checkForUpdates()
{
    // A call made during a check is dropped, not queued.
    if (checking_)
        return;
    checking_ = true;
    // The lambdas hold only a weak pointer, so a running check does not keep the updater alive.
    // `shared_from_this` needs shared ownership, which `create` provides.
    std::weak_ptr<Updater> weakSelf = shared_from_this();
    // Each check answers once, whatever the feed sends after its first word.
    auto answer = [weakSelf, answered = std::make_shared<bool>(false)](const VersionFeed::Release* release) {
        auto self = weakSelf.lock();
        if (!self || *answered)
            return;
        *answered = true;
        self->finish(release);
    };
    // A replacement source receives only the address; the limits apply only to the network fetch.
    auto feed = options_.readFeed ? options_.readFeed(options_.feedAddress)
                                  : VersionFeed::fetch(options_.feedAddress, options_.limits);
    check_ = feed.observe({
        .next = [answer](const VersionFeed::Release& release) { answer(&release); },
        .failed = [answer](const VersionFeed::Error&) { answer(nullptr); },
        .completed = [answer] { answer(nullptr); },
    });
}

void Updater::finish(const VersionFeed::Release* release)
{
    checking_ = false;
    const std::string& current = options_.currentVersion;
    // A missing release and a version that does not parse are both reported as a failure.
    const auto order = release ? compareVersions(release->version, current) : std::nullopt;
    if (!order) {
        systemLog("Update check failed");
        if (reporter_)
            reporter_->checkFailed();
    } else if (*order > 0) {
        systemLog("Version " + release->version + " is available at " + release->page);
        if (reporter_)
            reporter_->updateAvailable(release->version, release->page);
    } else if (reporter_) {
        reporter_->upToDate(current);
    }
}

} // namespace tolvane
