#pragma once

#include "Services/GigaAMEngine.h"
#include "Services/LocalModelChoice.h"
#include "Services/ParakeetRecognizer.h"
#include "Services/WhisperRecognizer.h"

#include <memory>
#include <optional>

// The loaded engines. Touched only on the speech service's worker thread.
struct LocalSpeechEngines {
    std::unique_ptr<GigaAMEngine> gigaam;
    std::unique_ptr<ParakeetRecognizer> parakeet;
    std::optional<LocalModelChoice> activeModel;
    std::unique_ptr<WhisperRecognizer> whisper;
};
