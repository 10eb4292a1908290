/*
 * Reads and writes a model's file list as JSON. decode parses a document, demands id, revision,
 * tokenizerRevision and files, each with its type, and builds one File per array entry. encode
 * writes those same keys back. bundled finds the list compiled into the application's resources
 * under the model's resource name and hands its bytes to decode. Each check inside decode ends in
 * unreadable, which throws a SystemError naming the detail, so a caller gets either a whole
 * manifest or an exception.
 */
#include "Services/ModelManifest.h"

#include "Base/LocalFailure.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

namespace {

[[noreturn]] void unreadable(const QString& detail)
{
    throw SystemError(QStringLiteral("Список файлов модели не читается: %1.").arg(detail));
}

// Returns the key's value or throws when the key is absent; a key present with a JSON null passes
// here and is then refused by the caller's type check.
QJsonValue required(const QJsonObject& object, const QString& key)
{
    const auto found = object.constFind(key);
    if (found == object.constEnd())
        unreadable(QStringLiteral("нет ключа \"%1\"").arg(key));
    return *found;
}

[[noreturn]] void wrongType(const QString& key, const char* expected)
{
    unreadable(QStringLiteral("значение \"%1\" должно быть %2").arg(key, QString::fromUtf8(expected)));
}

QString string(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = required(object, key);
    if (!value.isString())
        wrongType(key, "строкой");
    return value.toString();
}

int64_t integer(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = required(object, key);
    // toInteger() falls back to its default for fractions and out-of-range numbers, so two
    // different defaults agree only for a whole number that fits.
    const qint64 first = value.toInteger(0);
    // For 3.5 the two calls return 0 and 1, so the key is refused; for 1048576 both return 1048576
    // and it is accepted; a string such as "5" fails isDouble first.
    if (!value.isDouble() || first != value.toInteger(1))
        wrongType(key, "целым числом");
    return first;
}

bool boolean(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = required(object, key);
    if (!value.isBool())
        wrongType(key, "true или false");
    return value.toBool();
}

// The error names "files" because an array entry has no key of its own; a missing or mistyped key
// inside an entry is reported under that inner key's name instead.
ModelManifest::File decodeFile(const QJsonValue& value)
{
    if (!value.isObject())
        wrongType(QStringLiteral("files"), "списком объектов");
    const QJsonObject object = value.toObject();
    ModelManifest::File file;
    file.path = string(object, QStringLiteral("path"));
    file.url = string(object, QStringLiteral("url"));
    file.size = integer(object, QStringLiteral("size"));
    file.hash = string(object, QStringLiteral("hash"));
    file.sha256 = boolean(object, QStringLiteral("sha256"));
    return file;
}

} // namespace

// The switch covers three choices; any other value falls through to an empty name, which bundled
// turns into ":/.json".
QString ModelManifest::resourceName(LocalModelChoice model)
{
    switch (model) {
    case LocalModelChoice::whisper: return QStringLiteral("LocalModel");
    case LocalModelChoice::parakeet: return QStringLiteral("ParakeetModel");
    case LocalModelChoice::gigaam: return QStringLiteral("GigaAMModel");
    }
    return {};
}

ModelManifest ModelManifest::bundled(LocalModelChoice model)
{
    // The leading colon makes QFile look among the resources compiled into the application, not on
    // disk.
    const QString path = QStringLiteral(":/%1.json").arg(resourceName(model));
    // Checking existence first gives the rebuild message for a missing resource instead of open's
    // generic error string.
    if (!QFile::exists(path))
        throw LocalFailure(QStringLiteral("Не найден список файлов модели. Пересоберите приложение."));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw SystemError(file.errorString());
    return decode(file.readAll());
}

ModelManifest ModelManifest::decode(const QByteArray& json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    // Syntax errors, trailing text included, are reported with Qt's own message as the detail.
    if (error.error != QJsonParseError::NoError)
        unreadable(error.errorString());
    if (!document.isObject())
        unreadable(QStringLiteral("ожидался объект"));
    const QJsonObject object = document.object();

    ModelManifest manifest;
    manifest.id = string(object, QStringLiteral("id"));
    manifest.revision = string(object, QStringLiteral("revision"));
    manifest.tokenizerRevision = string(object, QStringLiteral("tokenizerRevision"));
    const QJsonValue files = required(object, QStringLiteral("files"));
    if (!files.isArray())
        wrongType(QStringLiteral("files"), "списком");
    // Entries are decoded in array order, and the first bad one throws before any later entry is
    // read.
    for (const QJsonValue& entry : files.toArray())
        manifest.files.append(decodeFile(entry));
    return manifest;
}

// Writes every key that decode requires, with the same types, so its output passes decode.
QByteArray ModelManifest::encode() const
{
    QJsonArray list;
    for (const File& file : files) {
        list.append(QJsonObject{
            {QStringLiteral("path"), file.path},
            {QStringLiteral("url"), file.url},
            {QStringLiteral("size"), QJsonValue(static_cast<qint64>(file.size))},
            {QStringLiteral("hash"), file.hash},
            {QStringLiteral("sha256"), file.sha256},
        });
    }
    const QJsonObject object{
        {QStringLiteral("id"), id},
        {QStringLiteral("revision"), revision},
        {QStringLiteral("tokenizerRevision"), tokenizerRevision},
        {QStringLiteral("files"), list},
    };
    // Compact output has no indentation or line breaks.
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}
