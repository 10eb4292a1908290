#pragma once

// The speech service with the Whisper recogniser in a chosen form, its sampling seeded so that
// every run decodes alike (DictationBench.h).

#include "DictationBench.h"

#include "Services/WhisperTranscriber.h"

#include <memory>

class WhisperSpeech : public DictationBench::Speech {
public:
    explicit WhisperSpeech(WhisperNetwork::Tuning tuning = {})
        : m_tuning(tuning) {}

protected:
    std::unique_ptr<SpeechRecognizer> makeRecognizer(LocalModelChoice model, const QString& directory,
        std::stop_token stop) override
    {
        if (model != LocalModelChoice::whisper)
            return LocalSpeech::makeRecognizer(model, directory, stop);
        WhisperConfiguration configuration;
        configuration.modelFolder = directory;
        configuration.tokenizerFolder = directory;
        configuration.seed = 1;
        configuration.tuning = m_tuning;
        return std::make_unique<WhisperTranscriber>(configuration, stop);
    }

private:
    WhisperNetwork::Tuning m_tuning;
};
