/*
 * Fetches a small JSON release description over HTTPS with Qt networking and checks it before
 * reporting. Subscribing to the Signal that fetch returns builds a private QNetworkAccessManager
 * and sends one GET with capped redirects and a transfer timeout. It also arms a total-time timer
 * and a size check, either of which aborts the reply. The finished handler maps the outcome to an
 * Error or hands the body to parse, which accepts only an object with a dotted numeric version and
 * an https page on the feed's host. The returned Disposable disconnects the reply, aborts it if it
 * is still running and schedules the manager for deletion.
 */
#include "platform/VersionFeed.h"

#include "base/SystemLog.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QRegularExpression>
#include <QTimer>
#include <QUrl>

#include <chrono>
#include <memory>

namespace tolvane {

using Error = VersionFeed::Error;

namespace {

constexpr int kMaxRedirects = 5;

bool isHttps(const QUrl& url)
{
    // A host is required, so an https URL without one fails as well.
    return url.isValid() && url.scheme() == QStringLiteral("https") && !url.host().isEmpty();
}

} // namespace

Signal<VersionFeed::Release, Error> VersionFeed::fetch(std::string address, Limits limits)
{
    return Signal<Release, Error>([address, limits](Observer<Release, Error> observer) {
        const QUrl url(QString::fromStdString(address), QUrl::StrictMode);
        // Qt networking needs an application object; without one, or for any scheme but https, the
        // subscriber fails at once with Unreachable.
        if (!isHttps(url) || !QCoreApplication::instance()) {
            systemLog("Unable to read the update feed " + address
                      + (isHttps(url) ? ": no event loop to read it with" : ": not an https:// address"));
            observer.failed(Error::Unreachable);
            return Disposable();
        }
        // One manager per fetch: a check runs seldom, and nothing outlives it.
        QPointer<QNetworkAccessManager> manager = new QNetworkAccessManager();
        QNetworkRequest request(url);
        // This policy refuses a redirect from https to http.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
        request.setMaximumRedirectsAllowed(kMaxRedirects);
        // The transfer timeout fires only after that long without data; the deadline timer below
        // bounds the whole fetch.
        request.setTransferTimeout(static_cast<int>(limits.timeoutSeconds * 1000));
        QNetworkReply* reply = manager->get(request);
        // These flags are shared with the finished handler, so it can tell an abort it caused from
        // a network error; an abort also ends in finished.
        auto tooLarge = std::make_shared<bool>(false);
        auto tooLong = std::make_shared<bool>(false);
        // The timer goes with the reply, so it never outlives the fetch.
        auto* deadline = new QTimer(reply);
        deadline->setSingleShot(true);
        QObject::connect(deadline, &QTimer::timeout, reply, [reply, tooLong] {
            *tooLong = true;
            reply->abort();
        });
        deadline->start(std::chrono::milliseconds(static_cast<long long>(limits.totalSeconds * 1000)));
        // received counts the bytes so far, so a body larger than maxBytes is cut off as it
        // arrives; the announced total is ignored.
        QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [reply, limits, tooLarge](qint64 received, qint64) {
            if (received > static_cast<qint64>(limits.maxBytes)) {
                *tooLarge = true;
                reply->abort();
            }
        });
        QObject::connect(reply, &QNetworkReply::finished, reply, [reply, address, observer, tooLarge, tooLong, limits] {
            // The flags are checked before reply->error() because both aborts also set an error;
            // checked later, they would read as plain Unreachable failures.
            if (*tooLong) {
                systemLog("The update feed " + address + " took longer than "
                          + QString::number(limits.totalSeconds).toStdString() + " s");
                return observer.failed(Error::Unreachable);
            }
            if (*tooLarge) {
                systemLog("The update feed " + address + " is too large");
                // An oversized feed is reported as Malformed, not Unreachable.
                return observer.failed(Error::Malformed);
            }
            if (reply->error() != QNetworkReply::NoError) {
                systemLog("Unable to read the update feed " + address + ": " + reply->errorString().toStdString());
                return observer.failed(Error::Unreachable);
            }
            const QByteArray body = reply->readAll();
            // address is passed so parse can check the page's host against the feed's.
            auto release = parse(std::string_view(body.constData(), static_cast<std::size_t>(body.size())), address);
            if (!release.ok()) {
                systemLog("The update feed " + address + " is malformed");
                return observer.failed(release.error());
            }
            // One value per fetch, then completion.
            observer.next(release.value());
            observer.completed();
        });
        // Runs on the same thread, also from within the handler above once it has reported.
        return Disposable([manager, reply] {
            // A null manager means it was already deleted, and the rest is skipped.
            if (!manager)
                return;
            // Disconnecting first keeps the abort below from reaching the finished handler, so the
            // observer hears nothing after disposal.
            QObject::disconnect(reply, nullptr, nullptr, nullptr);
            if (reply->isRunning())
                reply->abort();
            // deleteLater rather than delete, because this may run while the reply is still inside
            // its own finished signal.
            manager->deleteLater();
        });
    });
}

Result<VersionFeed::Release, Error> VersionFeed::parse(std::string_view json, const std::string& feedAddress)
{
    using Answer = Result<Release, Error>;
    QJsonParseError error{};
    const auto document = QJsonDocument::fromJson(QByteArray(json.data(), static_cast<qsizetype>(json.size())), &error);
    // Anything but a JSON object, including an array or unparsable text, is Malformed.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return Answer::failure(Error::Malformed);
    const QJsonObject root = document.object();
    const QJsonValue version = root.value(QStringLiteral("version"));
    const QJsonValue page = root.value(QStringLiteral("page"));
    if (!version.isString() || !page.isString())
        return Answer::failure(Error::Malformed);

    // The version must be one to six dot-separated numbers of one to nine digits each: "1.2.10"
    // passes, while "1.2-beta", "v1" and "" fail.
    static const QRegularExpression numbers(QStringLiteral("^[0-9]{1,9}(\\.[0-9]{1,9}){0,5}$"));
    if (!numbers.match(version.toString()).hasMatch())
        return Answer::failure(Error::Malformed);
    const QUrl pageUrl(page.toString(), QUrl::StrictMode);
    const QUrl feedUrl(QString::fromStdString(feedAddress));
    // Only the hosts are compared, ignoring case; the page may differ from the feed in path or
    // port.
    if (!isHttps(pageUrl) || pageUrl.host().compare(feedUrl.host(), Qt::CaseInsensitive) != 0)
        return Answer::failure(Error::Malformed);
    // The page is returned fully encoded, so spaces and non-ASCII characters come back
    // percent-escaped.
    return Answer::success({version.toString().toStdString(), pageUrl.toString(QUrl::FullyEncoded).toStdString()});
}

} // namespace tolvane
