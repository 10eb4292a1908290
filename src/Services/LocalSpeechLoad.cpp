// Loading and unloading the engines of LocalSpeech; everything here runs on its worker thread.
#include "Services/LocalSpeech.h"

#include "Platform/LocalFailure.h"
#include "Services/LocalSpeechEngines.h"
#include "Services/WhisperTranscriber.h"

void LocalSpeech::load(LocalModelChoice model, const QString& directory, std::stop_token stop, Done done)
{
    if (!begin()) {
        auto error = std::make_exception_ptr(
            LocalFailure(QStringLiteral("Предыдущая операция ещё завершается. Повторите через несколько секунд.")));
        deliver([done, error] { done(error); });
        return;
    }
    onWorker([this, model, directory, stop, done] {
        std::exception_ptr error;
        try {
            loadEngine(model, directory, stop);
        } catch (...) {
            error = std::current_exception();
        }
        end();
        deliver([done, error] { done(error); });
    });
}

std::unique_ptr<WhisperRecognizer> LocalSpeech::makeWhisper(const QString& directory, std::stop_token stop)
{
    // The model and its tokenizer share the verified folder; nothing is downloaded here.
    WhisperConfiguration configuration;
    configuration.modelFolder = directory;
    configuration.tokenizerFolder = directory;
    configuration.prewarm = true;
    return std::make_unique<WhisperTranscriber>(configuration, stop);
}

void LocalSpeech::loadEngine(LocalModelChoice model, const QString& directory, std::stop_token stop)
{
    // Each new engine is complete before it takes the field's place, so a failed or cancelled
    // load leaves the engine that was there before.
    switch (model) {
    case LocalModelChoice::whisper: {
        auto engine = makeWhisper(directory, stop);
        checkCancellation(stop);
        m_engines->whisper = std::move(engine);
        break;
    }
    case LocalModelChoice::parakeet: {
        auto engine = std::make_unique<ParakeetRecognizer>(directory, stop);
        checkCancellation(stop);
        m_engines->parakeet = std::move(engine);
        break;
    }
    case LocalModelChoice::gigaam:
        m_engines->gigaam = std::make_unique<GigaAMEngine>(directory);
        break;
    }
    setActiveModel(model);
}

void LocalSpeech::unload(LocalModelChoice model)
{
    switch (model) {
    case LocalModelChoice::whisper:
        if (m_engines->whisper)
            m_engines->whisper->unloadModels();
        m_engines->whisper.reset();
        break;
    case LocalModelChoice::parakeet:
        if (m_engines->parakeet)
            m_engines->parakeet->cleanup();
        m_engines->parakeet.reset();
        break;
    case LocalModelChoice::gigaam:
        m_engines->gigaam.reset();
        break;
    }
    if (m_engines->activeModel == model)
        setActiveModel(std::nullopt);
}

bool LocalSpeech::engineLoaded(LocalModelChoice model) const
{
    switch (model) {
    case LocalModelChoice::whisper: return m_engines->whisper != nullptr;
    case LocalModelChoice::parakeet: return m_engines->parakeet != nullptr;
    case LocalModelChoice::gigaam: return m_engines->gigaam != nullptr;
    }
    return false;
}
