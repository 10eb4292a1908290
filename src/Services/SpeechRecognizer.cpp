/*
 * Builds the recogniser for the chosen local model over its folder, picking one of three engine
 * types by the choice. The Whisper and Parakeet engines are handed the stop token so a cancel can
 * end their loading; GigaAM gets only the folder, so its load is not stopped from here.
 */
#include "Services/SpeechRecognizer.h"

#include "Services/GigaAMEngine.h"
#include "Services/ParakeetRecognizer.h"
#include "Services/WhisperTranscriber.h"

std::unique_ptr<SpeechRecognizer> SpeechRecognizer::load(LocalModelChoice model, const QString& directory,
    std::stop_token stop)
{
    switch (model) {
    case LocalModelChoice::whisper: {
        // The model and its tokenizer share the verified folder; nothing is downloaded here.
        WhisperConfiguration configuration;
        configuration.modelFolder = directory;
        configuration.tokenizerFolder = directory;
        configuration.prewarm = true;
        return std::make_unique<WhisperTranscriber>(configuration, stop);
    }
    case LocalModelChoice::parakeet: return std::make_unique<ParakeetRecognizer>(directory, stop);
    case LocalModelChoice::gigaam: return std::make_unique<GigaAMEngine>(directory);
    }
    // Reached only for a value outside the three listed choices; the caller then gets no
    // recogniser.
    return nullptr;
}
