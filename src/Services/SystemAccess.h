#pragma once

#include "Platform/AudioInput.h"

#include <QList>
#include <QString>
#include <functional>
#include <memory>

// What the application model asks of the desktop: devices, permissions, settings panes.
class SystemAccess {
public:
    enum class MicrophoneStatus { notDetermined,
        restricted,
        denied,
        authorized };

    virtual ~SystemAccess() = default;
    // The device list, asked of the audio server now.
    virtual QList<AudioInput> audioInputs() = 0;
    // The device list as the audio server last announced it: cheap enough to read while
    // recording, ten times a second.
    virtual QList<AudioInput> announcedAudioInputs() = 0;
    virtual QString defaultInputName() = 0;
    virtual MicrophoneStatus microphoneStatus() = 0;
    // Asks for microphone access; `answered` runs on the main thread once the answer is known.
    virtual void requestMicrophoneAccess(std::function<void()> answered) = 0;
    virtual bool accessibilityTrusted() = 0;
    virtual bool accessibilityTrustedWithPrompt() = 0;
    // Both false when the desktop has no settings program that could be started.
    virtual bool openMicrophoneSettings() = 0;
    virtual bool openAccessibilitySettings() = 0;

    // The running desktop.
    static std::shared_ptr<SystemAccess> live();
};
