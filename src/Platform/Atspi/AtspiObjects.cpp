/*
 * Wraps libatspi's reference-counted objects in shared pointers that unref on release, and builds
 * the walks on them: an object's children, a process's applications found among the desktop's
 * children by process id, and the conversion to a bus-name-and-path element. Errors are freed
 * where they are read, so one GError variable serves several calls.
 */
#include "Platform/Atspi/AtspiObjects.h"

namespace AtspiObjects {

Object adopt(AtspiAccessible* accessible)
{
    return accessible ? Object(accessible, g_object_unref) : nullptr;
}

// Takes the pointer by reference so it is reset to null, which is what the next GLib call needs in
// its error slot.
bool failed(GError*& error)
{
    if (!error)
        return false;
    g_error_free(error);
    error = nullptr;
    return true;
}

bool hasState(AtspiAccessible* accessible, AtspiStateType state)
{
    AtspiStateSet* states = atspi_accessible_get_state_set(accessible);
    if (!states)
        return false;
    const bool present = atspi_state_set_contains(states, state);
    g_object_unref(states);
    return present;
}

std::vector<Object> children(AtspiAccessible* parent)
{
    std::vector<Object> list;
    GError* error = nullptr;
    const int count = atspi_accessible_get_child_count(parent, &error);
    if (failed(error))
        return list;
    for (int i = 0; i < count; ++i) {
        // Because failed clears the error each round, a child that fails is skipped and the loop
        // continues with the next index.
        Object child = adopt(atspi_accessible_get_child_at_index(parent, i, &error));
        if (!failed(error) && child)
            list.push_back(std::move(child));
    }
    return list;
}

std::vector<Object> applications(qint64 pid)
{
    std::vector<Object> found;
    const Object desktop = adopt(atspi_get_desktop(0));
    if (!desktop)
        return found;
    for (Object& application : children(desktop.get())) {
        GError* error = nullptr;
        const guint process = atspi_accessible_get_process_id(application.get(), &error);
        if (!failed(error) && static_cast<qint64>(process) == pid)
            found.push_back(std::move(application));
    }
    return found;
}

std::optional<AccessibilityElement> elementOf(const Object& accessible)
{
    if (!accessible)
        return std::nullopt;
    const AtspiObject* object = ATSPI_OBJECT(accessible.get());
    if (!object->app || !object->app->bus_name || !object->path)
        return std::nullopt;
    return AccessibilityElement{QString::fromUtf8(object->app->bus_name), QString::fromUtf8(object->path),
        std::static_pointer_cast<void>(accessible)};
}

} // namespace AtspiObjects
