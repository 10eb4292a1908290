/*
 * Converts the dictionary's rule list to and from its stored JSON. encodeList writes the array by
 * hand. decodeList accepts the data only when every element is a complete rule. decodeReadable
 * falls back to cutting the array into element texts with elementTexts and parsing each one alone,
 * keeping the rules that survive. decodeRule and parseUuid hold the per-rule checks that both
 * decoders share.
 */
#include "Services/DictionaryRule.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

namespace {

// A JSON string literal, escaped the way the JSON writer escapes it.
QByteArray jsonString(const QString& text)
{
    // The string is wrapped in a one-element array and the brackets are cut off: "a" becomes ["a"]
    // and then "a" with its quotes.
    QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

// Only the standard 36-character form counts as an id; QUuid::fromString alone would also
// take braces and would give the same null value for "nil" and for garbage.
std::optional<QUuid> parseUuid(const QString& text)
{
    // The braced form is 38 characters and fails here. The 36 characters are groups of 8, 4, 4, 4
    // and 12 hex digits of either case, with hyphens at 8, 13, 18 and 23.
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
    // All four keys must be present with these types; extra keys are ignored.
    if (!id.isString() || !heard.isString() || !written.isString() || !enabled.isBool())
        return std::nullopt;
    const std::optional<QUuid> uuid = parseUuid(id.toString());
    if (!uuid)
        return std::nullopt;
    return DictionaryRule{*uuid, heard.toString(), written.toString(), enabled.toBool()};
}

bool isJsonSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The texts of the top-level array's elements, cut at the commas between them. Strings and
// nested values are followed, so a comma inside them does not cut; what follows a value
// that never closes is one last text.
QList<QByteArray> elementTexts(const QByteArray& data)
{
    QList<QByteArray> texts;
    qsizetype i = 0;
    const qsizetype size = data.size();
    while (i < size && isJsonSpace(data.at(i)))
        ++i;
    if (i == size || data.at(i) != '[')
        return texts;
    ++i;
    while (i < size) {
        const qsizetype start = i;
        int depth = 0;
        bool inString = false;
        for (; i < size; ++i) {
            const char c = data.at(i);
            if (inString) {
                // A backslash skips the next character, so an escaped quote does not end the
                // string.
                if (c == '\\')
                    ++i;
                else if (c == '"')
                    inString = false;
            } else if (c == '"') {
                inString = true;
            } else if (c == '{' || c == '[') {
                ++depth;
            } else if (c == '}' || c == ']') {
                // A closing bracket at depth zero is the top-level array's own end.
                if (depth-- == 0)
                    break;
            } else if (c == ',' && depth == 0) {
                break;
            }
        }
        const QByteArray text = data.mid(start, i - start).trimmed();
        // Texts that are empty after trimming, as in "[]" or after a trailing comma, are dropped.
        if (!text.isEmpty())
            texts.append(text);
        // The end of the data or the top-level ']' stops the loop; otherwise the comma is stepped
        // over.
        if (i >= size || data.at(i) == ']')
            break;
        ++i;
    }
    return texts;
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
        // The id is written upper-case without braces, the form parseUuid accepts.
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
        // One bad element rejects the whole list.
        if (!rule)
            return std::nullopt;
        rules.append(std::move(*rule));
    }
    return rules;
}

DictionaryRule::Readable DictionaryRule::decodeReadable(const QByteArray& data)
{
    if (std::optional<QList<DictionaryRule>> all = decodeList(data))
        return {*all, true};
    Readable readable{{}, false};
    for (const QByteArray& text : elementTexts(data)) {
        QJsonParseError error;
        // Each text is parsed inside brackets and must come back as exactly one value. Example: in
        // [{good},{broken},{good}] the middle text fails and is skipped, so two rules come back
        // with whole set to false.
        const QJsonDocument one = QJsonDocument::fromJson('[' + text + ']', &error);
        if (error.error != QJsonParseError::NoError || one.array().size() != 1)
            continue;
        if (std::optional<DictionaryRule> rule = decodeRule(one.array().first()))
            readable.rules.append(std::move(*rule));
    }
    return readable;
}
