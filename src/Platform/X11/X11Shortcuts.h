#pragma once

#include "Platform/StoredShortcuts.h"

#include <QAbstractNativeEventFilter>
#include <QObject>
#include <QTimer>
#include <map>
#include <set>

struct xcb_connection_t;

// Global shortcuts on an X11 desktop: a passive key grab on the root window for every
// enabled name with handlers, on Qt's own X connection, whose key events a native event
// filter turns into the handlers' calls on the main thread.
class X11Shortcuts final : public StoredShortcuts, private QAbstractNativeEventFilter {
public:
    // Needs the xcb platform; elsewhere it grabs nothing and reports every shortcut available.
    X11Shortcuts();
    ~X11Shortcuts() override;

    // For a name being listened for, whether every grab succeeded; for any other name,
    // whether the grabs would succeed now.
    bool isAvailable(const QString& name) const override;
    // Reads the key of the event's X key code in the first layout group, whatever layout
    // is active, so the result compares with a stored shortcut.
    KeyboardShortcut keyOf(const QKeyEvent& event) const override;

protected:
    void changed(const QString& name) override;

private:
    // One passive grab: a key code with exact X modifier bits.
    struct Grab {
        uint8_t keycode = 0;
        uint16_t modifiers = 0;
        auto operator<=>(const Grab&) const = default;
    };

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;
    void readKeyboard();
    void regrab();
    void releaseAll();
    // The grabs that make a shortcut work whatever the state of NumLock and CapsLock, with
    // `extra` modifiers held besides its own; empty when the key is not on the keyboard.
    std::vector<Grab> grabsOf(const KeyboardShortcut& shortcut, uint32_t extra = 0) const;
    // The modifiers of the enabled names other than `name` whose keys are down now.
    uint32_t heldModifiers(const QString& name) const;
    uint8_t keycodeOf(uint32_t keysym) const;
    uint32_t keysymOf(uint8_t keycode) const;
    uint16_t xModifiers(uint32_t flags) const;
    // Sends all grabs at once and reports which of them the server refused.
    std::vector<bool> tryGrabs(const std::vector<Grab>& grabs) const;
    void deliver(const QString& name, bool down);

    xcb_connection_t* m_connection = nullptr;
    uint32_t m_root = 0;
    uint8_t m_minKeycode = 0;
    uint8_t m_keysymsPerKeycode = 0;
    std::vector<uint32_t> m_keysyms;
    uint16_t m_numLock = 0;
    uint16_t m_alt = 0;
    uint16_t m_super = 0;
    uint8_t m_xkbFirstEvent = 0;
    std::set<Grab> m_grabs;
    std::map<QString, bool> m_available;
    // Names whose key is down, with that key's code: repeats and the release find them here.
    std::map<QString, uint8_t> m_down;
    // Handlers run from the event loop, not from inside Qt's X event processing.
    QObject m_context;
    // Asks again for keys another client held, until that client lets go.
    QTimer m_retry;
};
