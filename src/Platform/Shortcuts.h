#pragma once

#include <QString>
#include <qnamespace.h>
#include <cstdint>
#include <functional>
#include <optional>

class QKeyEvent;

// Modifier flags in the bit layout that key events carry through the whole application.
namespace ModifierFlag {
inline constexpr uint32_t shift = 0x20000;
inline constexpr uint32_t control = 0x40000;
inline constexpr uint32_t option = 0x80000; // Alt
inline constexpr uint32_t command = 0x100000; // Super
inline constexpr uint32_t function = 0x800000;
// Shift, Control, Option and Command: the modifiers two presses must agree on.
inline constexpr uint32_t comparable = 0x1E0000;
} // namespace ModifierFlag

// A key with its modifiers. `key` is the X keysym the key produces without modifiers in the
// first (ASCII-capable) layout group, so a shortcut survives layout switches.
struct KeyboardShortcut {
    uint32_t key = 0;
    uint32_t modifiers = 0;
    bool operator==(const KeyboardShortcut&) const = default;
};

namespace ShortcutName {
inline const QString dictation = QStringLiteral("dictaroDictation");
inline const QString cancelDictation = QStringLiteral("dictaroCancel");
} // namespace ShortcutName

// Named global shortcuts with initial values, kept in the standard defaults store.
// Handlers run on the main thread; a disabled name calls none of its handlers. While one
// name's key is held, another name's key counts also with the held name's modifiers added,
// since those fingers are still down: with Ctrl+Alt+Space held, Ctrl+Alt+Escape is Escape.
class Shortcuts {
public:
    virtual ~Shortcuts() = default;

    virtual std::optional<KeyboardShortcut> shortcut(const QString& name) const = 0;
    virtual void setShortcut(const QString& name, std::optional<KeyboardShortcut> shortcut) = 0;
    virtual void reset(const QString& name) = 0;
    virtual void onKeyDown(const QString& name, std::function<void()> handler) = 0;
    virtual void onKeyUp(const QString& name, std::function<void()> handler) = 0;
    virtual void enable(const QString& name) = 0;
    virtual void disable(const QString& name) = 0;
    // The modifier names Ctrl, Alt, Shift, Super in that order, then the key, joined by "+"
    // ("Ctrl+Alt+Пробел"); empty when none is set.
    virtual QString displayText(const QString& name) const = 0;
    // False when another client holds the key, so pressing it would never reach us.
    virtual bool isAvailable(const QString& name) const = 0;
    // Called on the main thread whenever isAvailable() of a listened-for name may have
    // changed, such as when a key another client held is taken at last.
    virtual void onAvailabilityChange(std::function<void()> handler) = 0;

    // The key and modifiers of a key event delivered to one of our own windows.
    virtual KeyboardShortcut keyOf(const QKeyEvent& event) const = 0;

    // The rules of a recorder of new shortcuts, the same for every backend.
    // The display text of held modifiers before a key comes ("Ctrl+Alt+"); empty without any.
    static QString modifiersText(uint32_t modifiers);
    // Whether a recorded key may become a shortcut: with Ctrl, Alt or Super, or a function key alone.
    static bool usableAsShortcut(const KeyboardShortcut& shortcut);
    // The Qt keyboard modifiers in the bit layout of ModifierFlag.
    static uint32_t modifierFlags(Qt::KeyboardModifiers modifiers);
};
