/*
 * Collects the editable objects of one process from the AT-SPI tree, then reads or focuses them
 * through the handles it returns. editable() walks every application with that process id depth
 * first, using an explicit stack bounded by an object count and a time limit. For each editable
 * object it records the bus name, object path, role, name and multi-line state. The returned
 * AccessibilityElement keeps the AT-SPI object alive through a shared pointer cast to void, which
 * text(), caret(), isFocused() and grabFocus() cast back.
 */
#include "support/AccessibleFields.h"

#include <QElapsedTimer>
#include <atspi/atspi.h>
#include <algorithm>
#include <memory>

namespace {

using Object = std::shared_ptr<AtspiAccessible>;

// Big pages and browser chrome hold thousands of objects; a test's fields come early.
constexpr int objectLimit = 6000;
// Stops a walk after 20 s even if objectLimit was not reached; the fields found so far are
// returned.
constexpr qint64 timeLimitMs = 20000;

Object adopt(AtspiAccessible* accessible)
{
    return accessible ? Object(accessible, g_object_unref) : nullptr;
}

// Reports whether an error was set and clears it either way, so the variable can go into the next
// call.
bool clear(GError*& error)
{
    const bool failed = error != nullptr;
    g_clear_error(&error);
    return failed;
}

AtspiAccessible* accessibleOf(const AccessibilityElement& element)
{
    // Meant for elements built by editable(), whose handle holds an AtspiAccessible.
    return static_cast<AtspiAccessible*>(element.handle.get());
}

QString owned(gchar* text)
{
    const QString result = QString::fromUtf8(text ? text : "");
    g_free(text);
    return result;
}

} // namespace

namespace AccessibleFields {

std::vector<Field> editable(qint32 pid)
{
    std::vector<Field> fields;
    atspi_init();
    const Object desktop = adopt(atspi_get_desktop(0));
    GError* error = nullptr;
    std::vector<Object> pending;
    const int applications = atspi_accessible_get_child_count(desktop.get(), &error);
    clear(error);
    for (int i = 0; i < applications; ++i) {
        Object application = adopt(atspi_accessible_get_child_at_index(desktop.get(), i, &error));
        if (clear(error) || !application)
            continue;
        const guint process = atspi_accessible_get_process_id(application.get(), &error);
        if (!clear(error) && qint32(process) == pid)
            pending.push_back(application);
    }
    // The stack is popped from the back, so reversing it makes the desktop's first matching
    // application the first one visited.
    std::reverse(pending.begin(), pending.end());
    QElapsedTimer clock;
    clock.start();
    int visited = 0;
    // Stops at whichever comes first: an empty stack, 6000 objects or the time limit. Objects not
    // yet reached are left out without notice.
    while (!pending.empty() && visited < objectLimit && clock.elapsed() < timeLimitMs) {
        const Object object = pending.back();
        pending.pop_back();
        ++visited;
        AtspiStateSet* states = atspi_accessible_get_state_set(object.get());
        const bool editable = states && atspi_state_set_contains(states, ATSPI_STATE_EDITABLE);
        const bool multiLine = states && atspi_state_set_contains(states, ATSPI_STATE_MULTI_LINE);
        if (states)
            g_object_unref(states);
        // The walk still descends below an editable object, so nested editable children are listed
        // as well.
        if (editable) {
            const AtspiObject* handle = ATSPI_OBJECT(object.get());
            Field field;
            // static_pointer_cast shares ownership with object, so the element keeps the AT-SPI
            // reference until its last copy goes.
            field.element = AccessibilityElement { QString::fromUtf8(handle->app->bus_name),
                                                   QString::fromUtf8(handle->path),
                                                   std::static_pointer_cast<void>(object) };
            field.role = owned(atspi_accessible_get_role_name(object.get(), &error));
            clear(error);
            field.name = owned(atspi_accessible_get_name(object.get(), &error));
            clear(error);
            field.multiLine = multiLine;
            fields.push_back(field);
        }
        const int count = atspi_accessible_get_child_count(object.get(), &error);
        // When the child count cannot be read, only this object's subtree is dropped; the walk
        // goes on.
        if (clear(error))
            continue;
        // Children are pushed last to first, so the first child is popped next. With children A,
        // B, C the stack ends C, B, A and A comes off first, matching a recursive pre-order walk.
        for (int i = count - 1; i >= 0; --i) {
            Object child = adopt(atspi_accessible_get_child_at_index(object.get(), i, &error));
            if (!clear(error) && child)
                pending.push_back(child);
        }
    }
    return fields;
}

QString text(const AccessibilityElement& element)
{
    AtspiText* text = atspi_accessible_get_text_iface(accessibleOf(element));
    if (!text)
        return QString();
    GError* error = nullptr;
    const gint count = atspi_text_get_character_count(text, &error);
    QString result;
    if (!clear(error))
        result = owned(atspi_text_get_text(text, 0, count, &error));
    clear(error);
    g_object_unref(text);
    return result;
}

int caret(const AccessibilityElement& element)
{
    AtspiText* text = atspi_accessible_get_text_iface(accessibleOf(element));
    if (!text)
        return -1;
    GError* error = nullptr;
    const gint offset = atspi_text_get_caret_offset(text, &error);
    g_object_unref(text);
    // -1 stands for a missing text interface or a failed read, never for a real offset.
    return clear(error) ? -1 : offset;
}

bool isFocused(const AccessibilityElement& element)
{
    AtspiStateSet* states = atspi_accessible_get_state_set(accessibleOf(element));
    const bool focused = states && atspi_state_set_contains(states, ATSPI_STATE_FOCUSED);
    if (states)
        g_object_unref(states);
    return focused;
}

bool grabFocus(const AccessibilityElement& element)
{
    AtspiComponent* component = atspi_accessible_get_component_iface(accessibleOf(element));
    if (!component)
        return false;
    GError* error = nullptr;
    const bool done = atspi_component_grab_focus(component, &error);
    g_object_unref(component);
    // True only when the call succeeded and no error came back.
    return !clear(error) && done;
}

} // namespace AccessibleFields
