#include "Services/SystemAccess.h"

#include "Platform/Accessibility.h"
#include "Platform/DesktopSettings.h"
#include "Services/AudioInputs.h"

#include <QCoreApplication>
#include <QTimer>

QList<AudioInput> SystemAccess::audioInputs()
{
    return AudioInputs::list();
}

QString SystemAccess::defaultInputName()
{
    return AudioInputs::defaultName();
}

// Linux asks no permission per application: the microphone is allowed when the audio
// server answers, and there is nothing to ask beforehand.
SystemAccess::MicrophoneStatus SystemAccess::microphoneStatus()
{
    return AudioInputs::serverAvailable() ? MicrophoneStatus::authorized : MicrophoneStatus::denied;
}

void SystemAccess::requestMicrophoneAccess(std::function<void()> answered)
{
    QTimer::singleShot(0, QCoreApplication::instance(), std::move(answered));
}

bool SystemAccess::accessibilityTrusted()
{
    return Accessibility::isTrusted();
}

bool SystemAccess::accessibilityTrustedWithPrompt()
{
    return Accessibility::isTrustedWithPrompt();
}

void SystemAccess::openMicrophoneSettings()
{
    DesktopSettings::open(DesktopSettings::Pane::sound);
}

void SystemAccess::openAccessibilitySettings()
{
    Accessibility::openSettings();
}

std::shared_ptr<SystemAccess> SystemAccess::live()
{
    static const auto shared = std::make_shared<SystemAccess>();
    return shared;
}
