#include "platform/VersionFeed.h"

#include "base/SystemLog.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QUrl>

namespace tolvane {

using Error = VersionFeed::Error;

Result<VersionFeed::Release, Error> VersionFeed::fetch(const std::string& address, HttpClient::Limits limits)
{
    auto body = HttpClient::get(address, limits);
    if (!body.ok()) {
        systemLog("Unable to read the update feed " + address + ": " + HttpClient::describe(body.error()));
        const bool malformed = body.error() == HttpClient::Error::BadResponse || body.error() == HttpClient::Error::TooLarge;
        return Result<Release, Error>::failure(malformed ? Error::Malformed : Error::Unreachable);
    }
    auto release = parse(body.value(), address);
    if (!release.ok())
        systemLog("The update feed " + address + " is malformed");
    return release;
}

Result<VersionFeed::Release, Error> VersionFeed::parse(std::string_view json, const std::string& feedAddress)
{
    using Answer = Result<Release, Error>;
    QJsonParseError error{};
    const auto document = QJsonDocument::fromJson(QByteArray(json.data(), static_cast<qsizetype>(json.size())), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return Answer::failure(Error::Malformed);
    const QJsonObject root = document.object();
    const QJsonValue version = root.value(QStringLiteral("version"));
    const QJsonValue page = root.value(QStringLiteral("page"));
    if (!version.isString() || !page.isString())
        return Answer::failure(Error::Malformed);

    static const QRegularExpression numbers(QStringLiteral("^[0-9]{1,9}(\\.[0-9]{1,9}){0,5}$"));
    if (!numbers.match(version.toString()).hasMatch())
        return Answer::failure(Error::Malformed);
    const QUrl pageUrl(page.toString(), QUrl::StrictMode);
    const QUrl feedUrl(QString::fromStdString(feedAddress));
    const bool web = pageUrl.scheme() == QStringLiteral("https") || pageUrl.scheme() == QStringLiteral("http");
    if (!pageUrl.isValid() || !web || pageUrl.host().isEmpty()
        || pageUrl.host().compare(feedUrl.host(), Qt::CaseInsensitive) != 0)
        return Answer::failure(Error::Malformed);
    return Answer::success({version.toString().toStdString(), pageUrl.toString(QUrl::FullyEncoded).toStdString()});
}

} // namespace tolvane
