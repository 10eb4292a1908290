#pragma once

#include "Platform/AudioCapture.h"

// Recordings from the PulseAudio server's capture sources (PipeWire's pulse server too).
class PulseAudioCapture final : public AudioCapture {
public:
    bool connected(const QString& source) override;
    std::unique_ptr<Stream> start(const QString& source, Consumer consume) override;
};
