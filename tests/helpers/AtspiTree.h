#pragma once

// Reads another process's controls over the AT-SPI accessibility bus, as a screen reader
// does: by accessible name and role, never by position.
#include "Platform/Atspi/AtspiObjects.h"

#include <QRect>
#include <QString>
#include <QStringList>
#include <atspi/atspi.h>
#include <functional>
#include <memory>
#include <vector>

namespace atspi_tree {

using Object = AtspiObjects::Object;
using AtspiObjects::adopt;
using AtspiObjects::children;

// Clears a GError and says whether there was none.
inline bool ok(GError*& error)
{
    return !AtspiObjects::failed(error);
}

inline void init()
{
    static const bool once = [] {
        atspi_init();
        return true;
    }();
    (void)once;
}

// The text a libatspi call handed over, freed; empty for none or when `error` is set.
inline QString take(gchar* text, GError*& error)
{
    const QString result = ok(error) && text ? QString::fromUtf8(text) : QString();
    g_free(text);
    return result;
}

inline QString name(AtspiAccessible* accessible)
{
    GError* error = nullptr;
    gchar* text = atspi_accessible_get_name(accessible, &error);
    return take(text, error);
}

inline QString role(AtspiAccessible* accessible)
{
    GError* error = nullptr;
    gchar* text = atspi_accessible_get_role_name(accessible, &error);
    return take(text, error);
}

inline QString description(AtspiAccessible* accessible)
{
    GError* error = nullptr;
    gchar* text = atspi_accessible_get_description(accessible, &error);
    return take(text, error);
}

using AtspiObjects::hasState;

inline std::vector<Object> applications(qint64 pid)
{
    init();
    return AtspiObjects::applications(pid);
}

// Every object below the process's application objects, depth first.
inline void walk(qint64 pid, const std::function<void(const Object&)>& visit, int maxDepth = 12)
{
    std::function<void(const Object&, int)> descend = [&](const Object& object, int depth) {
        visit(object);
        if (depth < maxDepth)
            for (const Object& child : children(object.get()))
                descend(child, depth + 1);
    };
    for (const Object& application : applications(pid))
        descend(application, 0);
}

// The first object below the process's application objects, depth first, that `match`
// accepts, whatever its state; null when there is none.
inline Object findFirst(qint64 pid, const std::function<bool(const Object&)>& match, int maxDepth = 12)
{
    std::function<Object(const Object&, int)> descend = [&](const Object& object, int depth) -> Object {
        if (match(object))
            return object;
        if (depth < maxDepth)
            for (const Object& child : children(object.get()))
                if (Object found = descend(child, depth + 1))
                    return found;
        return nullptr;
    };
    for (const Object& application : applications(pid))
        if (Object found = descend(application, 0))
            return found;
    return nullptr;
}

// The first showing object with this role whose name matches, or null.
inline Object find(qint64 pid, const QString& roleName, const QString& accessibleName)
{
    return findFirst(pid, [&](const Object& object) {
        return role(object.get()) == roleName && name(object.get()) == accessibleName
            && hasState(object.get(), ATSPI_STATE_SHOWING);
    });
}

// Where the object is on the screen, as its application reports it; empty when unknown.
inline QRect extents(const Object& object)
{
    AtspiComponent* component = atspi_accessible_get_component_iface(object.get());
    if (!component)
        return {};
    GError* error = nullptr;
    AtspiRect* rect = atspi_component_get_extents(component, ATSPI_COORD_TYPE_SCREEN, &error);
    g_object_unref(component);
    const QRect result = ok(error) && rect ? QRect(rect->x, rect->y, rect->width, rect->height) : QRect();
    g_free(rect);
    return result;
}

// Runs the object's first action (a menu item's "press", a button's "Press").
inline bool press(const Object& object)
{
    GError* error = nullptr;
    AtspiAction* action = atspi_accessible_get_action_iface(object.get());
    if (!action)
        return false;
    const gboolean done = atspi_action_do_action(action, 0, &error);
    g_object_unref(action);
    return ok(error) && done;
}

// Remembers the last object of a process that took the keyboard focus. Popup menus are no
// children of their application on the bus; a screen reader meets their items through these
// focus events, and so does a test. Events arrive while the Qt event loop runs (it drives
// GLib's default context).
class FocusWatch {
public:
    explicit FocusWatch(qint64 pid)
        : m_pid(pid)
    {
        init();
        m_listener = atspi_event_listener_new(&FocusWatch::received, this, nullptr);
        atspi_event_listener_register(m_listener, "object:state-changed:focused", nullptr);
    }
    ~FocusWatch()
    {
        atspi_event_listener_deregister(m_listener, "object:state-changed:focused", nullptr);
        g_object_unref(m_listener);
    }
    FocusWatch(const FocusWatch&) = delete;
    FocusWatch& operator=(const FocusWatch&) = delete;

    Object focused() const { return m_focused; }
    void clear() { m_focused.reset(); }

private:
    static void received(AtspiEvent* event, void* data)
    {
        auto* watch = static_cast<FocusWatch*>(data);
        GError* error = nullptr;
        if (event->detail1 == 1 && event->source
            && qint64(atspi_accessible_get_process_id(event->source, &error)) == watch->m_pid && ok(error))
            watch->m_focused = adopt(ATSPI_ACCESSIBLE(g_object_ref(event->source)));
        g_boxed_free(ATSPI_TYPE_EVENT, event);
    }

    qint64 m_pid;
    AtspiEventListener* m_listener = nullptr;
    Object m_focused;
};

inline Object parent(const Object& object)
{
    GError* error = nullptr;
    Object found = adopt(atspi_accessible_get_parent(object.get(), &error));
    return ok(error) ? found : nullptr;
}

} // namespace atspi_tree
