#include "Services/DictionaryRule.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

namespace {

// A JSON string literal, escaped the way the JSON writer escapes it.
QByteArray jsonString(const QString& text)
{
    QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

// Only the standard 36-character form counts as an id; QUuid::fromString alone would also
// take braces and would give the same null value for "nil" and for garbage.
std::optional<QUuid> parseUuid(const QString& text)
{
    if (text.size() != 36)
        return std::nullopt;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != u'-')
                return std::nullopt;
        } else if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'))) {
            return std::nullopt;
        }
    }
    return QUuid::fromString(text);
}

std::optional<DictionaryRule> decodeRule(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    const QJsonValue id = object.value(QLatin1String("id"));
    const QJsonValue heard = object.value(QLatin1String("heard"));
    const QJsonValue written = object.value(QLatin1String("written"));
    const QJsonValue enabled = object.value(QLatin1String("enabled"));
    if (!id.isString() || !heard.isString() || !written.isString() || !enabled.isBool())
        return std::nullopt;
    const std::optional<QUuid> uuid = parseUuid(id.toString());
    if (!uuid)
        return std::nullopt;
    return DictionaryRule{*uuid, heard.toString(), written.toString(), enabled.toBool()};
}

} // namespace

QByteArray DictionaryRule::encodeList(const QList<DictionaryRule>& rules)
{
    // Written by hand so the keys keep the field order; QJsonObject would sort them.
    QByteArray out("[");
    for (qsizetype i = 0; i < rules.size(); ++i) {
        const DictionaryRule& rule = rules.at(i);
        if (i > 0)
            out += ',';
        out += "{\"id\":";
        out += jsonString(rule.id.toString(QUuid::WithoutBraces).toUpper());
        out += ",\"heard\":";
        out += jsonString(rule.heard);
        out += ",\"written\":";
        out += jsonString(rule.written);
        out += ",\"enabled\":";
        out += rule.enabled ? "true" : "false";
        out += '}';
    }
    out += ']';
    return out;
}

std::optional<QList<DictionaryRule>> DictionaryRule::decodeList(const QByteArray& data)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return std::nullopt;
    const QJsonArray array = document.array();
    QList<DictionaryRule> rules;
    rules.reserve(array.size());
    for (const QJsonValue& value : array) {
        std::optional<DictionaryRule> rule = decodeRule(value);
        if (!rule)
            return std::nullopt;
        rules.append(std::move(*rule));
    }
    return rules;
}
