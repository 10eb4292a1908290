#pragma once

#include "Platform/AudioInput.h"

#include <QList>
#include <QString>
#include <functional>
#include <memory>

// What the application model asks of the desktop: devices, permissions, settings panes.
class SystemAccess {
public:
    enum class MicrophoneStatus { notDetermined, restricted, denied, authorized };

    virtual ~SystemAccess() = default;
    virtual QList<AudioInput> audioInputs();
    virtual QString defaultInputName();
    virtual MicrophoneStatus microphoneStatus();
    // Asks for microphone access; `answered` runs on the main thread once the answer is known.
    virtual void requestMicrophoneAccess(std::function<void()> answered);
    virtual bool accessibilityTrusted();
    virtual bool accessibilityTrustedWithPrompt();
    virtual void openMicrophoneSettings();
    virtual void openAccessibilitySettings();

    static std::shared_ptr<SystemAccess> live();
};
