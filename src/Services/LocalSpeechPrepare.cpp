#include "Services/LocalSpeech.h"

#include "Services/LocalFailure.h"

void LocalSpeech::prepareOnWorker(LocalModelChoice model, bool, const Progress&, std::stop_token)
{
    ModelManifest::bundled(model);
    throw LocalFailure(QStringLiteral("Модель не загружена"));
}

bool LocalSpeech::valid(const QString&, const ModelManifest::File&, std::stop_token)
{
    return false;
}
