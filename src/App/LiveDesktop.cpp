/*
 * Builds the live backends for the desktop. services() fills AppServices with a local speech
 * service, a recorder over the shared PulseAudio capture, a text inserter over the X11 and AT-SPI
 * backends, the live system access, the system clock and the process-wide shortcuts. The shortcuts
 * and the audio capture are each made once and shared by every caller. The shortcuts are released
 * by a Qt post routine while the X connection is still open. A fresh accessibility-focus object is
 * made on every call.
 */
#include "App/LiveDesktop.h"

#include "Platform/Atspi/AtspiFocus.h"
#include "Platform/Pasteboard.h"
#include "Platform/Pulse/PulseAudioCapture.h"
#include "Platform/StoredShortcuts.h"
#include "Services/AudioRecorder.h"
#include "Services/Clock.h"
#include "Services/LocalSpeech.h"
#include "Services/SystemAccess.h"

#include <QCoreApplication>
#include <QGuiApplication>

// Qt's headers must come before Xlib's macros.
#include "Platform/X11/X11Desktop.h"
#include "Platform/X11/X11InputMonitor.h"
#include "Platform/X11/X11Shortcuts.h"
#include "Platform/X11/XTestPaste.h"

#include <unistd.h>

namespace {

// Kept in a function-local static so that shortcuts() and the post routine that resets it both
// reach the same pointer. It stays empty until the first call to shortcuts().
std::shared_ptr<Shortcuts>& sharedShortcuts()
{
    static std::shared_ptr<Shortcuts> shortcuts;
    return shortcuts;
}

} // namespace

namespace LiveDesktop {

AppServices services()
{
    AppServices services;
    services.speech = std::make_unique<LocalSpeech>();
    services.recorder = std::make_unique<AudioRecorder>(audioCapture());
    services.inserter = std::make_unique<TextInserter>(inserterPlatform());
    services.system = SystemAccess::live();
    services.shortcuts = shortcuts();
    services.clock = Clock::system();
    return services;
}

TextInserter::Platform inserterPlatform(std::function<std::optional<KeyboardShortcut>()> dictationShortcut)
{
    if (!dictationShortcut) {
        // The default source asks the shared shortcuts at each call rather than once, so a
        // shortcut changed later is still seen. It yields nullopt when no shortcuts object exists.
        dictationShortcut = []() -> std::optional<KeyboardShortcut> {
            const std::shared_ptr<Shortcuts> all = shortcuts();
            return all ? all->shortcut(ShortcutName::dictation) : std::nullopt;
        };
    }
    TextInserter::Platform platform;
    // One X11Desktop serves as both the secure-input and the frontmost source, and both read the
    // same shortcut function.
    const auto desktop = std::make_shared<X11Desktop>(dictationShortcut);
    platform.accessibility = accessibilityFocus();
    platform.secureInput = desktop;
    platform.frontmost = desktop;
    platform.inputMonitor = std::make_shared<X11InputMonitor>();
    platform.paste = std::make_shared<XTestPaste>();
    platform.pasteboard = Pasteboard::general();
    platform.dictationShortcut = std::move(dictationShortcut);
    platform.ownPid = static_cast<qint32>(getpid());
    return platform;
}

std::shared_ptr<Shortcuts> shortcuts()
{
    std::shared_ptr<Shortcuts>& shortcuts = sharedShortcuts();
    // The backend is made lazily on the first call; Qt's platform name decides between real X
    // grabs and stored shortcuts.
    if (!shortcuts) {
        // Without an X server (Qt's offscreen platform in tests) the shortcuts are kept and
        // shown, but no key reaches them.
        if (QGuiApplication::platformName() == QLatin1String("xcb"))
            shortcuts = std::make_shared<X11Shortcuts>();
        else
            shortcuts = std::make_shared<StoredShortcuts>();
        // The grabs live on Qt's X connection: let go of them while it is still open.
        if (QCoreApplication::instance())
            qAddPostRoutine([] { sharedShortcuts().reset(); });
    }
    return shortcuts;
}

std::shared_ptr<AudioCapture> audioCapture()
{
    // A single PulseAudioCapture for the whole process, made on the first call (local statics are
    // initialised once, even across threads) and shared by every recorder.
    static const auto shared = std::make_shared<PulseAudioCapture>();
    return shared;
}

std::shared_ptr<AccessibilityFocus> accessibilityFocus()
{
    // Unlike the shortcuts and the capture, a new AtspiFocus is made on every call.
    return std::make_shared<AtspiFocus>();
}

} // namespace LiveDesktop
