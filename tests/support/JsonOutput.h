#pragma once

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <string>

namespace tolvane::test {

// The JSON array a command printed, parsed by an independent parser; a
// failure to parse fails the test.
inline QJsonArray parsedArray(const std::string& out)
{
    QJsonParseError error{};
    const auto document = QJsonDocument::fromJson(QByteArray::fromStdString(out), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString() << "\n" << out;
    EXPECT_TRUE(document.isArray()) << out;
    return document.array();
}

inline QJsonValue field(const QJsonObject& object, const char* key)
{
    return object.value(QLatin1String(key));
}

// A string value as text; anything else as its type number, so that a
// comparison with text shows what was there instead.
inline std::string text(const QJsonValue& value)
{
    return value.isString() ? value.toString().toStdString() : "<" + std::to_string(value.type()) + ">";
}

} // namespace tolvane::test
