/*
 * Answers the application model's desktop questions by forwarding each one to the audio-input,
 * accessibility and settings helpers, adding no state of its own. One instance is shared by every
 * caller of live().
 */
#include "Services/SystemAccess.h"

#include "Platform/Accessibility.h"
#include "Platform/DesktopSettings.h"
#include "Services/AudioInputs.h"

#include <QCoreApplication>
#include <QTimer>

namespace {

class DesktopAccess final : public SystemAccess {
public:
    QList<AudioInput> audioInputs() override { return AudioInputs::list(); }
    QList<AudioInput> announcedAudioInputs() override { return AudioInputs::announced(); }
    QString defaultInputName() override { return AudioInputs::defaultName(); }

    // Linux asks no permission per application: the microphone is allowed when the audio
    // server answers, and there is nothing to ask beforehand.
    MicrophoneStatus microphoneStatus() override
    {
        return AudioInputs::serverAvailable() ? MicrophoneStatus::authorized : MicrophoneStatus::denied;
    }
    void requestMicrophoneAccess(std::function<void()> answered) override
    {
        // With nothing to ask, the answer is queued on the application's event loop rather than
        // called directly, so `answered` still runs on the main thread and only after this call
        // has returned.
        QTimer::singleShot(0, QCoreApplication::instance(), std::move(answered));
    }

    bool accessibilityTrusted() override { return Accessibility::isTrusted(); }
    bool accessibilityTrustedWithPrompt() override { return Accessibility::isTrustedWithPrompt(); }
    // The microphone has no settings pane of its own here, so the sound pane is opened instead.
    bool openMicrophoneSettings() override { return DesktopSettings::open(DesktopSettings::Pane::sound); }
    bool openAccessibilitySettings() override { return Accessibility::openSettings(); }
};

} // namespace

std::shared_ptr<SystemAccess> SystemAccess::live()
{
    // Created on the first call and kept for the program's life; each later call returns the same
    // object.
    static const auto shared = std::make_shared<DesktopAccess>();
    return shared;
}
