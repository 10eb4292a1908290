#pragma once

#include "Services/LocalModelChoice.h"

#include <QString>
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

// The language of a recording as far as the user has said.
enum class SpeechLanguage { russian,
    english };

// What a recogniser is told about one recording.
struct RecognitionOptions {
    std::optional<SpeechLanguage> language; // none: the recogniser decides
};

// One local recogniser, loaded from its model folder, as the speech service uses it. Runs on
// its caller's thread; the service calls it from its worker only.
class SpeechRecognizer {
public:
    virtual ~SpeechRecognizer() = default;

    // The text of a whole recording (16 kHz mono, full scale ±1), possibly empty. Throws
    // Cancelled once `stop` is requested, or the failure to show.
    virtual QString transcribe(const std::vector<float>& samples, const RecognitionOptions& options,
        std::stop_token stop) = 0;
    // Lets go of the model; the recogniser cannot transcribe afterwards.
    virtual void unload() = 0;

    // The recogniser of `model` over the files of `directory`. Throws, or Cancelled when
    // `stop` is requested while the parts load.
    static std::unique_ptr<SpeechRecognizer> load(LocalModelChoice model, const QString& directory,
        std::stop_token stop);
};
