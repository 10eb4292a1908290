#pragma once

#include "Services/LocalModelChoice.h"
#include "Services/SpeechRecognizer.h"

#include <map>
#include <memory>
#include <optional>

// The loaded engines, one per model at most. Touched only on the speech service's worker thread.
struct LocalSpeechEngines {
    std::map<LocalModelChoice, std::unique_ptr<SpeechRecognizer>> recognizers;
    std::optional<LocalModelChoice> activeModel;
};
