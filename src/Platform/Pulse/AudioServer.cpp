/*
 * Answers the AudioServer queries by forwarding them to the PulseAudio layer and turning each
 * source into an AudioInput of its name and description, in the same order.
 */
#include "Platform/AudioServer.h"

#include "Platform/Pulse/PulseAudio.h"

namespace {

std::optional<QList<AudioInput>> inputsOf(const std::optional<QList<PulseAudio::Source>>& sources)
{
    // No answer from the server stays empty, distinct from a server that lists zero inputs.
    if (!sources)
        return std::nullopt;
    QList<AudioInput> inputs;
    for (const PulseAudio::Source& source : *sources)
        inputs.append({source.name, source.description});
    return inputs;
}

} // namespace

namespace AudioServer {

std::optional<QList<AudioInput>> inputs()
{
    return inputsOf(PulseAudio::inputSources());
}

std::optional<QList<AudioInput>> announcedInputs()
{
    return inputsOf(PulseAudio::announcedInputSources());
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
