#include "Services/ModelManifest.h"

#include "Services/LocalFailure.h"

#include <QFile>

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
    const QString path = QStringLiteral(":/%1.json").arg(resourceName(model));
    if (!QFile::exists(path))
        throw LocalFailure(QStringLiteral("Не найден список файлов модели. Пересоберите приложение."));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw SystemError(file.errorString());
    return decode(file.readAll());
}

ModelManifest ModelManifest::decode(const QByteArray&)
{
    throw SystemError(QStringLiteral("Список файлов модели не читается."));
}

QByteArray ModelManifest::encode() const
{
    return {};
}
