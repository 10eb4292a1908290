#pragma once

#include "Platform/AccessibilityElement.h"
#include "Platform/MonitorToken.h"
#include "Platform/Shortcuts.h"
#include "Services/Inserter.h"

#include <QString>
#include <functional>
#include <memory>
#include <optional>

class AccessibilityFocus;
class FrontmostApplication;
class GlobalInputMonitor;
class Pasteboard;
class SecureInput;
class SyntheticPaste;
struct InputEvent;

// Remembers the focused field of the frontmost other application when a dictation starts
// and pastes the result there only if nothing has moved since. Main thread only.
class TextInserter : public Inserter {
public:
    // The parts of the desktop the inserter reads and drives.
    struct Platform {
        std::shared_ptr<AccessibilityFocus> accessibility;
        std::shared_ptr<SecureInput> secureInput;
        std::shared_ptr<FrontmostApplication> frontmost;
        std::shared_ptr<GlobalInputMonitor> inputMonitor;
        std::shared_ptr<SyntheticPaste> paste;
        std::shared_ptr<Pasteboard> pasteboard;
        std::function<std::optional<KeyboardShortcut>()> dictationShortcut;
        qint32 ownPid = 0;
    };

    explicit TextInserter(Platform platform);
    ~TextInserter() override;

    void capture() override;
    // True when the paste was posted. Always releases the capture.
    bool insert(const QString& text) override;
    void clear() override;
    bool hasTarget() const override;
    void menuOpened() override;
    void menuClosed(bool stoppedDictation) override;
    bool targetFocused() override;

private:
    bool paste(const QString& text);
    bool focusUnchanged();
    void monitorChanges();
    void inputSeen(const InputEvent& event);
    void applicationActivated(std::optional<qint32> pid);
    // A sign that the user left the field: clears, or waits for the open menu's outcome.
    void disturbed();
    std::optional<AccessibilityElement> focused(qint32 pid);
    std::optional<AccessibilityElement> focusedWindow(qint32 pid);
    std::optional<TextRange> range(const AccessibilityElement& element);

    Platform m_platform;

    std::optional<AccessibilityElement> m_target;
    std::optional<qint32> m_pid;
    std::optional<TextRange> m_selection;
    std::optional<QString> m_role;
    std::optional<AccessibilityElement> m_window;
    bool m_compatibility = false;
    std::unique_ptr<MonitorToken> m_inputMonitor;
    std::unique_ptr<MonitorToken> m_activationMonitor;
    bool m_menuOpen = false;
    bool m_disturbedDuringMenu = false;
};
