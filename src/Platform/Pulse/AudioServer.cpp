#include "Platform/AudioServer.h"

#include "Platform/Pulse/PulseAudio.h"

namespace AudioServer {

std::optional<QList<AudioInput>> inputs()
{
    const std::optional<QList<PulseAudio::Source>> sources = PulseAudio::inputSources();
    if (!sources)
        return std::nullopt;
    QList<AudioInput> inputs;
    for (const PulseAudio::Source& source : *sources)
        inputs.append({source.name, source.description});
    return inputs;
}

std::optional<QString> defaultInputName()
{
    return PulseAudio::defaultSourceDescription();
}

bool answers()
{
    return PulseAudio::answers();
}

} // namespace AudioServer
