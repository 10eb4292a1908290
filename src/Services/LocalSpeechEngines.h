#pragma once

#include "Services/LocalModelChoice.h"

#include <optional>

// The loaded engines. Touched only on the speech service's worker thread.
struct LocalSpeechEngines {
    std::optional<LocalModelChoice> activeModel;
};
