// Loading and unloading the engines of LocalSpeech; everything here runs on its worker thread.
#include "Services/LocalSpeech.h"

#include "Base/LocalFailure.h"
#include "Services/LocalSpeechEngines.h"

void LocalSpeech::load(LocalModelChoice model, const QString& directory, std::stop_token stop, Done done)
{
    operate(
        true, QStringLiteral("Предыдущая операция ещё завершается. Повторите через несколько секунд."),
        [this, model, directory, stop] { loadEngine(model, directory, stop); }, std::move(done));
}

std::unique_ptr<SpeechRecognizer> LocalSpeech::makeRecognizer(LocalModelChoice model, const QString& directory,
    std::stop_token stop)
{
    return SpeechRecognizer::load(model, directory, stop);
}

void LocalSpeech::loadEngine(LocalModelChoice model, const QString& directory, std::stop_token stop)
{
    // The new engine is complete before it takes the old one's place, so a failed or cancelled
    // load leaves the engine that was there before.
    std::unique_ptr<SpeechRecognizer> engine = makeRecognizer(model, directory, stop);
    checkCancellation(stop);
    m_engines->recognizers[model] = std::move(engine);
    setActiveModel(model);
}

void LocalSpeech::unload(LocalModelChoice model)
{
    const auto engine = m_engines->recognizers.find(model);
    if (engine != m_engines->recognizers.end()) {
        engine->second->unload();
        m_engines->recognizers.erase(engine);
    }
    if (m_engines->activeModel == model)
        setActiveModel(std::nullopt);
}

bool LocalSpeech::engineLoaded(LocalModelChoice model) const
{
    return m_engines->recognizers.count(model) > 0;
}
