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

ModelManifest LocalSpeech::manifest(LocalModelChoice model) const
{
    return ModelManifest::bundled(model);
}

std::optional<int64_t> LocalSpeech::availableCapacity(const QString&) const
{
    return std::nullopt;
}
