#pragma once

#include "Platform/StoredShortcuts.h"

#include <map>

// Shortcuts for tests: the real store, handlers and enabled states of StoredShortcuts, with
// the keys pressed by the test instead of an X server. press() delivers a key-down every
// time it is called, as a double delivery would; the X11 layer itself filters auto-repeats.
class FakeShortcuts : public StoredShortcuts {
public:
    // Calls the key-down handlers of `name` unless it is disabled.
    void press(const QString& name) { keyDown(name); }
    // Calls the key-up handlers of `name` unless it is disabled.
    void release(const QString& name) { keyUp(name); }

    using StoredShortcuts::isEnabled;
    int keyDownHandlerCount(const QString& name) const;
    int keyUpHandlerCount(const QString& name) const;

    // Pretends another application holds the key of `name`.
    void setAvailable(const QString& name, bool available)
    {
        m_available[name] = available;
        availabilityChanged();
    }
    bool isAvailable(const QString& name) const override;

    void onKeyDown(const QString& name, std::function<void()> handler) override;
    void onKeyUp(const QString& name, std::function<void()> handler) override;

private:
    std::map<QString, bool> m_available;
    std::map<QString, int> m_downHandlers;
    std::map<QString, int> m_upHandlers;
};
