/*
 * Adapts the PulseAudio helpers to AudioCapture: a source counts as connected when the server
 * lists it by name, and recording is handed to PulseCapture.
 */
#include "Platform/Pulse/PulseAudioCapture.h"

#include "Platform/Pulse/PulseAudio.h"
#include "Platform/Pulse/PulseCapture.h"

#include <algorithm>

bool PulseAudioCapture::connected(const QString& source)
{
    // A server that does not answer gives an empty list here, so the source reads as not
    // connected.
    const QList<PulseAudio::Source> sources = PulseAudio::inputSources().value_or(QList<PulseAudio::Source>());
    return std::any_of(sources.begin(), sources.end(),
        [&](const PulseAudio::Source& each) { return each.name == source; });
}

std::unique_ptr<AudioCapture::Stream> PulseAudioCapture::start(const QString& source, Consumer consume)
{
    return PulseCapture::start(source, std::move(consume));
}
