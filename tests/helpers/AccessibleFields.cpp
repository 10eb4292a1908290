/*
 * Gathers a process's editable objects and reads or focuses them through their AT-SPI interfaces.
 * editable walks the tree iteratively from the process's application objects within an object
 * count and a time budget. It turns each editable object into an AccessibilityElement. The other
 * functions get the AtspiAccessible back from that element's handle and query its text, caret,
 * state set or component, releasing each interface before they return.
 */
#include "helpers/AccessibleFields.h"

#include "helpers/AtspiTree.h"

#include <QElapsedTimer>
#include <algorithm>

namespace {

using atspi_tree::Object;

// Big pages and browser chrome hold thousands of objects; a test's fields come early.
constexpr int objectLimit = 6000;
// The walk stops at whichever limit comes first, so in a large tree only the earlier fields are
// returned.
constexpr qint64 timeLimitMs = 20000;

// Answers true when error held an error, freeing it through atspi_tree::ok either way.
bool clear(GError*& error)
{
    return !atspi_tree::ok(error);
}

AtspiAccessible* accessibleOf(const AccessibilityElement& element)
{
    return static_cast<AtspiAccessible*>(element.handle.get());
}

QString owned(gchar* text)
{
    GError* none = nullptr;
    // With a null error, take keeps any non-null text.
    return atspi_tree::take(text, none);
}

} // namespace

namespace AccessibleFields {

std::vector<Field> editable(qint32 pid)
{
    std::vector<Field> fields;
    std::vector<Object> pending = atspi_tree::applications(pid);
    // Reversed so the first application sits at the back and is popped first.
    std::reverse(pending.begin(), pending.end());
    QElapsedTimer clock;
    clock.start();
    int visited = 0;
    while (!pending.empty() && visited < objectLimit && clock.elapsed() < timeLimitMs) {
        const Object object = pending.back();
        pending.pop_back();
        ++visited;
        AtspiStateSet* states = atspi_accessible_get_state_set(object.get());
        const bool editable = states && atspi_state_set_contains(states, ATSPI_STATE_EDITABLE);
        const bool multiLine = states && atspi_state_set_contains(states, ATSPI_STATE_MULTI_LINE);
        if (states)
            g_object_unref(states);
        // Only editable objects that elementOf can turn into an element are kept.
        const std::optional<AccessibilityElement> element = editable ? AtspiObjects::elementOf(object) : std::nullopt;
        if (element) {
            Field field;
            field.element = *element;
            field.role = atspi_tree::role(object.get());
            field.name = atspi_tree::name(object.get());
            field.multiLine = multiLine;
            fields.push_back(field);
        }
        const std::vector<Object> children = atspi_tree::children(object.get());
        // Children are pushed in reverse so the first child is popped next, which keeps the visit
        // in pre-order tree order.
        pending.insert(pending.end(), children.rbegin(), children.rend());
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
    // Frees any error left by the text fetch; take already returned empty for a null text.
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
    // A failed query also gives -1, the same as a missing text interface.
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
    return !clear(error) && done;
}

} // namespace AccessibleFields
