#pragma once

#include "Platform/Shortcuts.h"

#include <QStringList>
#include <qnamespace.h>
#include <map>
#include <vector>

class Defaults;

// The shortcuts themselves, without any key grabs: the user's choices in the standard
// defaults store, the handlers of each name and whether a name is enabled. Whoever sees
// the keys (the X11 layer on a desktop, a recording double in tests) calls keyDown/keyUp.
class StoredShortcuts : public Shortcuts {
public:
    StoredShortcuts();
    ~StoredShortcuts() override;

    std::optional<KeyboardShortcut> shortcut(const QString& name) const override;
    void setShortcut(const QString& name, std::optional<KeyboardShortcut> shortcut) override;
    void reset(const QString& name) override;
    void onKeyDown(const QString& name, std::function<void()> handler) override;
    void onKeyUp(const QString& name, std::function<void()> handler) override;
    void enable(const QString& name) override;
    void disable(const QString& name) override;
    QString displayText(const QString& name) const override;
    // Nothing is grabbed here, so nothing can be taken by another client.
    bool isAvailable(const QString& name) const override;
    void onAvailabilityChange(std::function<void()> handler) override;
    // Maps Qt's key code, since a synthesised or offscreen event carries no X key code.
    KeyboardShortcut keyOf(const QKeyEvent& event) const override;

    // The value a name has before the user chooses one.
    static std::optional<KeyboardShortcut> initialShortcut(const QString& name);
    // The key in the defaults store that holds a name's shortcut.
    static QString storageKey(const QString& name);
    static QString displayText(const KeyboardShortcut& shortcut);

protected:
    bool isEnabled(const QString& name) const;
    // Enabled names that have at least one handler and a shortcut: the keys to listen for.
    QStringList activeNames() const;
    void keyDown(const QString& name);
    void keyUp(const QString& name);
    // Runs after a name's shortcut, handlers or enabled state may have changed.
    virtual void changed(const QString& name);
    void availabilityChanged();

private:
    struct Entry {
        std::vector<std::function<void()>> down;
        std::vector<std::function<void()>> up;
        bool enabled = true;
    };
    void call(const QString& name, std::vector<std::function<void()>> Entry::*handlers);

    std::shared_ptr<Defaults> m_store;
    std::map<QString, Entry> m_entries;
    std::vector<std::function<void()>> m_availabilityHandlers;
};
