/*
 * A test double for StoredShortcuts. It counts every handler registered per shortcut name before
 * passing it to the real store, so tests can check how many were registered. It also answers
 * availability from its own map, where a name never set counts as available.
 */
#include "helpers/FakeShortcuts.h"

int FakeShortcuts::keyDownHandlerCount(const QString& name) const
{
    const auto count = m_downHandlers.find(name);
    // A name that never had a handler registered answers 0 rather than adding an entry.
    return count == m_downHandlers.end() ? 0 : count->second;
}

int FakeShortcuts::keyUpHandlerCount(const QString& name) const
{
    const auto count = m_upHandlers.find(name);
    return count == m_upHandlers.end() ? 0 : count->second;
}

bool FakeShortcuts::isAvailable(const QString& name) const
{
    const auto available = m_available.find(name);
    // A name never passed to setAvailable() counts as available.
    return available == m_available.end() || available->second;
}

void FakeShortcuts::onKeyDown(const QString& name, std::function<void()> handler)
{
    ++m_downHandlers[name];
    // The count only records the registration. The base class still stores the handler, so press()
    // runs it.
    StoredShortcuts::onKeyDown(name, std::move(handler));
}

void FakeShortcuts::onKeyUp(const QString& name, std::function<void()> handler)
{
    ++m_upHandlers[name];
    StoredShortcuts::onKeyUp(name, std::move(handler));
}
