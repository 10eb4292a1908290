#include "Services/TextInserter.h"

#include "Platform/AccessibilityFocus.h"
#include "Platform/FrontmostApplication.h"
#include "Platform/GlobalInputMonitor.h"
#include "Platform/Pasteboard.h"
#include "Platform/SecureInput.h"
#include "Platform/SyntheticPaste.h"

TextInserter::TextInserter(Platform platform)
    : m_platform(std::move(platform))
{
}

TextInserter::~TextInserter() = default;

bool TextInserter::hasTarget() const
{
    return m_pid && (m_target || m_compatibility);
}

std::optional<AccessibilityElement> TextInserter::focused(qint32 pid)
{
    return m_platform.accessibility->focusedElement(pid);
}

std::optional<AccessibilityElement> TextInserter::focusedWindow(qint32 pid)
{
    return m_platform.accessibility->focusedWindow(pid);
}

std::optional<TextRange> TextInserter::range(const AccessibilityElement& element)
{
    return m_platform.accessibility->selectedRange(element);
}

void TextInserter::capture()
{
    clear();
    AccessibilityFocus& accessibility = *m_platform.accessibility;
    if (!accessibility.isTrusted() || m_platform.secureInput->isEnabled())
        return;
    const std::optional<qint32> pid = m_platform.frontmost->pid();
    // A dictation started from one of our own windows has nowhere to paste.
    if (!pid || *pid == m_platform.ownPid)
        return;

    std::optional<AccessibilityElement> element = focused(*pid);
    std::optional<QString> role;
    std::optional<TextRange> selection;
    // Reads what the paste will be compared with; false for a password field.
    const auto readField = [&] {
        role = accessibility.role(*element);
        if (accessibility.isSecureField(*element))
            return false;
        selection = range(*element);
        return true;
    };
    if (element && !readField())
        return;
    std::optional<AccessibilityElement> window = focusedWindow(*pid);
    if (!window || !element) {
        // The grab that delivered the shortcut's press hides the focus from applications
        // that take it for their window's deactivation. Read while such an application is
        // still taking it in (a busy one may take a while), its window can show active
        // while its field already shows unfocused, or neither shows. The focus it reported
        // before the press is the field the user started in; insert() still finds it there,
        // unchanged, once the key is up, or pastes nothing.
        AccessibilityFocus::Reported reported = accessibility.lastReported(*pid);
        if (!window && !reported.window)
            return;
        const bool sameWindow = reported.window && (!window || *reported.window == *window);
        if (!window)
            window = reported.window;
        if (!element && sameWindow && reported.element) {
            element = std::move(reported.element);
            if (!readField())
                return;
        }
    }

    m_target = element;
    m_pid = pid;
    m_selection = selection;
    m_role = role;
    m_window = std::move(window);
    m_compatibility = !selection;
    monitorChanges();
}

void TextInserter::monitorChanges()
{
    m_inputMonitor = m_platform.inputMonitor->start([this](const InputEvent& event) { inputSeen(event); });
    m_activationMonitor = m_platform.frontmost->observeActivation(
        [this](std::optional<qint32> pid) { applicationActivated(pid); });
    // Without both watchers a click or a switch could go unseen and the paste land elsewhere.
    if (!m_inputMonitor || !m_activationMonitor)
        clear();
}

void TextInserter::inputSeen(const InputEvent& event)
{
    if (event.type == InputEvent::Type::keyDown) {
        const std::optional<KeyboardShortcut> shortcut =
            m_platform.dictationShortcut ? m_platform.dictationShortcut() : std::nullopt;
        // The shortcut's own presses and auto-repeats belong to the dictation itself.
        if (shortcut && event.key == shortcut->key
            && ((event.modifiers ^ shortcut->modifiers) & ModifierFlag::comparable) == 0)
            return;
    }
    disturbed();
}

void TextInserter::applicationActivated(std::optional<qint32> pid)
{
    if (!pid)
        return;
    if (!m_pid || *pid != *m_pid)
        disturbed();
}

void TextInserter::disturbed()
{
    if (m_menuOpen)
        m_disturbedDuringMenu = true;
    else
        clear();
}

void TextInserter::menuOpened()
{
    if (m_pid)
        m_menuOpen = true;
}

void TextInserter::menuClosed(bool stoppedDictation)
{
    if (!m_menuOpen)
        return;
    // What arrived meanwhile may still wait in the desktop's queue.
    if (m_inputMonitor)
        m_inputMonitor->flush();
    if (m_activationMonitor)
        m_activationMonitor->flush();
    const bool disturbedDuringMenu = m_disturbedDuringMenu;
    m_menuOpen = false;
    m_disturbedDuringMenu = false;
    if (disturbedDuringMenu && !stoppedDictation)
        clear();
}

bool TextInserter::targetFocused()
{
    // While the menu holds the keyboard, a paste would land in the menu.
    return !m_menuOpen && m_pid && m_window && m_platform.accessibility->isTrusted() && focusUnchanged();
}

void TextInserter::clear()
{
    m_inputMonitor.reset();
    m_activationMonitor.reset();
    m_target.reset();
    m_pid.reset();
    m_selection.reset();
    m_role.reset();
    m_window.reset();
    m_compatibility = false;
    m_menuOpen = false;
    m_disturbedDuringMenu = false;
}

bool TextInserter::insert(const QString& text)
{
    // A click or switch that already happened may still wait in the desktop's queue.
    if (m_inputMonitor)
        m_inputMonitor->flush();
    if (m_activationMonitor)
        m_activationMonitor->flush();
    const bool posted = paste(text);
    clear();
    return posted;
}

bool TextInserter::paste(const QString& text)
{
    if (text.isEmpty())
        return false;
    if (!m_pid || !m_platform.accessibility->isTrusted() || m_platform.secureInput->isEnabled())
        return false;
    if (!m_window || m_menuOpen)
        return false;
    if (!focusUnchanged())
        return false;

    SyntheticPaste& keys = *m_platform.paste;
    if (!keys.prepare())
        return false;
    // The model has already put the published text there; writing it again would only
    // announce a second new clipboard owner to every clipboard manager on the desktop.
    if (m_platform.pasteboard->string() != text) {
        m_platform.pasteboard->clearContents();
        m_platform.pasteboard->setString(text);
    }
    // Our own Control+V reaches the monitors only after the clear() that ends insert()
    // has removed them, so it never counts as a key press of the user's.
    return keys.post();
}

bool TextInserter::focusUnchanged()
{
    const std::optional<qint32> frontmost = m_platform.frontmost->pid();
    if (!frontmost || *frontmost != *m_pid)
        return false;
    const std::optional<AccessibilityElement> window = focusedWindow(*m_pid);
    if (!window || !(*window == *m_window))
        return false;

    const std::optional<AccessibilityElement> element = focused(*m_pid);
    if (!m_target)
        return m_compatibility && !element;
    if (!element || !(*element == *m_target))
        return false;

    AccessibilityFocus& accessibility = *m_platform.accessibility;
    if (accessibility.role(*element) != m_role)
        return false;
    if (accessibility.isSecureField(*element))
        return false;
    const std::optional<TextRange> current = range(*element);
    if (m_selection)
        return current && *current == *m_selection;
    return !current && m_compatibility;
}
