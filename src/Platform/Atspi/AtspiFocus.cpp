#include "Platform/Atspi/AtspiFocus.h"

#include "Platform/Accessibility.h"
#include "Platform/Atspi/AtspiObjects.h"

#include <QElapsedTimer>
#include <atspi/atspi.h>
#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <vector>

namespace {

using AtspiObjects::adopt;
using AtspiObjects::applications;
using AtspiObjects::children;
using AtspiObjects::elementOf;
using AtspiObjects::failed;
using AtspiObjects::hasState;
using AtspiObjects::Object;

// A search of a window without the collection interface walks its tree one call per
// object; these bounds keep a huge or hung application from freezing the main thread.
constexpr int searchObjectLimit = 5000;
constexpr qint64 searchTimeLimitMs = 1500;

AtspiAccessible* accessibleOf(const AccessibilityElement& element)
{
    return static_cast<AtspiAccessible*>(element.handle.get());
}

// The focus and activation reports of every application on the bus, as they arrive: the
// element each application said last took its keyboard focus, and the objects it said
// last became active (newest first). A loss of focus or activation is not recorded, since
// a keyboard grab, also our own shortcut's, makes GTK report exactly that. Events arrive
// through libatspi's connection on the main thread's GLib context, which Qt runs, and
// also while a libatspi call waits for its reply; so the handler only keeps references
// and asks the bus nothing.
class FocusReports {
public:
    static FocusReports& shared()
    {
        static FocusReports* reports = new FocusReports; // lives as long as the process
        return *reports;
    }

    Object focused(const std::string& busName) const
    {
        const auto found = m_focused.find(busName);
        return found == m_focused.end() ? nullptr : found->second;
    }
    std::deque<Object> activated(const std::string& busName) const
    {
        const auto found = m_activated.find(busName);
        return found == m_activated.end() ? std::deque<Object>() : found->second;
    }

private:
    // A window activation arrives as one or two reports, the second sometimes from an
    // object inside the window; a few suffice to find the window among them.
    static constexpr size_t activationsKept = 4;

    FocusReports()
    {
        AtspiEventListener* listener = atspi_event_listener_new(received, this, nullptr);
        for (const char* type : {"object:state-changed:focused", "object:state-changed:active", "window:activate"}) {
            GError* error = nullptr;
            atspi_event_listener_register(listener, type, &error);
            failed(error);
        }
    }

    static void received(AtspiEvent* event, void* data)
    {
        static_cast<FocusReports*>(data)->record(event);
        g_boxed_free(ATSPI_TYPE_EVENT, event);
    }

    void record(const AtspiEvent* event)
    {
        if (!event->source || !event->type)
            return;
        const AtspiObject* object = ATSPI_OBJECT(event->source);
        if (!object->app || !object->app->bus_name)
            return;
        const std::string busName = object->app->bus_name;
        const Object source(static_cast<AtspiAccessible*>(g_object_ref(event->source)), g_object_unref);
        if (std::strcmp(event->type, "object:state-changed:focused") == 0) {
            if (event->detail1 == 1)
                m_focused[busName] = source;
            return;
        }
        const bool activation = std::strcmp(event->type, "window:activate") == 0
            || (std::strcmp(event->type, "object:state-changed:active") == 0 && event->detail1 == 1);
        if (!activation)
            return;
        std::deque<Object>& list = m_activated[busName];
        list.erase(std::remove(list.begin(), list.end(), source), list.end());
        list.push_front(source);
        if (list.size() > activationsKept)
            list.pop_back();
    }

    std::map<std::string, Object> m_focused;
    std::map<std::string, std::deque<Object>> m_activated;
};

std::string busNameOf(const Object& accessible)
{
    const AtspiObject* object = ATSPI_OBJECT(accessible.get());
    return object->app && object->app->bus_name ? object->app->bus_name : std::string();
}

bool isApplicationRoot(const Object& accessible)
{
    return accessible && std::strcmp(ATSPI_OBJECT(accessible.get())->path, "/org/a11y/atspi/accessible/root") == 0;
}

// The element an application reported taking the focus, while it still has it.
Object reportedFocus(const Object& application)
{
    Object focused = FocusReports::shared().focused(busNameOf(application));
    if (!focused || !hasState(focused.get(), ATSPI_STATE_FOCUSED) || hasState(focused.get(), ATSPI_STATE_DEFUNCT))
        return nullptr;
    return focused;
}

Object activeWindow(qint32 pid)
{
    for (const Object& application : applications(pid)) {
        for (Object& window : children(application.get())) {
            if (hasState(window.get(), ATSPI_STATE_ACTIVE))
                return window;
        }
    }
    return nullptr;
}

// One request when the application offers the collection interface.
std::optional<Object> collectFocused(AtspiAccessible* root)
{
    AtspiCollection* collection = atspi_accessible_get_collection_iface(root);
    if (!collection)
        return std::nullopt;
    AtspiStateSet* states = atspi_state_set_new(nullptr);
    atspi_state_set_add(states, ATSPI_STATE_FOCUSED);
    AtspiMatchRule* rule = atspi_match_rule_new(states, ATSPI_Collection_MATCH_ALL, nullptr, ATSPI_Collection_MATCH_ALL,
        nullptr, ATSPI_Collection_MATCH_ALL, nullptr,
        ATSPI_Collection_MATCH_ALL, FALSE);
    GError* error = nullptr;
    GArray* matches = atspi_collection_get_matches(collection, rule, ATSPI_Collection_SORT_ORDER_CANONICAL, 1, TRUE,
        &error);
    g_object_unref(rule);
    g_object_unref(states);
    g_object_unref(collection);
    if (failed(error) || !matches)
        return std::nullopt;
    Object focused;
    if (matches->len > 0)
        focused = Object(static_cast<AtspiAccessible*>(g_object_ref(g_array_index(matches, AtspiAccessible*, 0))),
            g_object_unref);
    for (guint i = 0; i < matches->len; ++i)
        g_object_unref(g_array_index(matches, AtspiAccessible*, i));
    g_array_free(matches, TRUE);
    return focused;
}

// Depth first through the objects on screen; hidden subtrees cannot hold the focus.
Object walkToFocused(const Object& root)
{
    QElapsedTimer clock;
    clock.start();
    std::vector<Object> pending{root};
    int visited = 0;
    while (!pending.empty() && visited < searchObjectLimit && clock.elapsed() < searchTimeLimitMs) {
        Object object = std::move(pending.back());
        pending.pop_back();
        ++visited;
        AtspiStateSet* states = atspi_accessible_get_state_set(object.get());
        if (!states)
            continue;
        const bool focused = atspi_state_set_contains(states, ATSPI_STATE_FOCUSED);
        const bool showing = atspi_state_set_contains(states, ATSPI_STATE_SHOWING);
        g_object_unref(states);
        if (focused)
            return object;
        if (!showing && object != root)
            continue;
        std::vector<Object> list = children(object.get());
        std::move(list.rbegin(), list.rend(), std::back_inserter(pending));
    }
    return nullptr;
}

Object focusedIn(const Object& window)
{
    if (hasState(window.get(), ATSPI_STATE_FOCUSED))
        return window;
    if (std::optional<Object> collected = collectFocused(window.get()))
        return *collected;
    return walkToFocused(window);
}

} // namespace

AtspiFocus::AtspiFocus()
{
    // Reports sent before the listener existed are lost: listen from the start.
    if (ready())
        FocusReports::shared();
}

bool AtspiFocus::ready()
{
    static const bool ready = [] {
        // atspi_init() answers 1 ("already done") on every later call, also after a failure.
        const int result = atspi_init();
        // No cache mask is set: without one (and without atspi_event_main) libatspi asks
        // the application for states, roles and children on every read, so what we compare
        // is the field as it is now. A mask would also make its own message handlers issue
        // nested blocking calls, which deadlock inside the bus dispatch.
        return result == 0 || result == 1;
    }();
    return ready;
}

bool AtspiFocus::isTrusted()
{
    return Accessibility::isTrusted();
}

std::optional<AccessibilityElement> AtspiFocus::focusedWindow(qint32 pid)
{
    if (!ready())
        return std::nullopt;
    return elementOf(activeWindow(pid));
}

std::optional<AccessibilityElement> AtspiFocus::focusedElement(qint32 pid)
{
    if (!ready())
        return std::nullopt;
    // One read instead of a search: some toolkits answer each call slowly or mark no
    // object on screen, which a search must walk through or skip.
    for (const Object& application : applications(pid)) {
        if (Object focused = reportedFocus(application))
            return elementOf(focused);
    }
    const Object window = activeWindow(pid);
    return window ? elementOf(focusedIn(window)) : std::nullopt;
}

AccessibilityFocus::Reported AtspiFocus::lastReported(qint32 pid)
{
    Reported reported;
    if (!ready())
        return reported;
    for (const Object& application : applications(pid)) {
        const std::string busName = busNameOf(application);
        // The window is the newest activated object that is a top-level one of the application.
        Object window;
        for (const Object& candidate : FocusReports::shared().activated(busName)) {
            GError* error = nullptr;
            const Object parent = adopt(atspi_accessible_get_parent(candidate.get(), &error));
            if (!failed(error) && isApplicationRoot(parent) && busNameOf(parent) == busName) {
                window = candidate;
                break;
            }
        }
        if (!window)
            continue;
        reported.window = elementOf(window);
        // Firefox keeps its field focused and only the window inactive, and may report the
        // field's focus late after a page loads: the field itself is there to be found.
        Object focused = reportedFocus(application);
        if (!focused)
            focused = focusedIn(window);
        if (!focused) {
            focused = FocusReports::shared().focused(busName);
            if (focused && hasState(focused.get(), ATSPI_STATE_DEFUNCT))
                focused.reset();
        }
        reported.element = elementOf(focused);
        break;
    }
    return reported;
}

std::optional<QString> AtspiFocus::role(const AccessibilityElement& element)
{
    AtspiAccessible* accessible = accessibleOf(element);
    if (!accessible || !ready())
        return std::nullopt;
    GError* error = nullptr;
    const AtspiRole role = atspi_accessible_get_role(accessible, &error);
    if (failed(error))
        return std::nullopt;
    gchar* name = atspi_role_get_name(role);
    if (!name)
        return std::nullopt;
    const QString text = QString::fromUtf8(name);
    g_free(name);
    return text;
}

bool AtspiFocus::isSecureField(const AccessibilityElement& element)
{
    AtspiAccessible* accessible = accessibleOf(element);
    if (!accessible || !ready())
        return false;
    GError* error = nullptr;
    const AtspiRole role = atspi_accessible_get_role(accessible, &error);
    return !failed(error) && role == ATSPI_ROLE_PASSWORD_TEXT;
}

std::optional<TextRange> AtspiFocus::selectedRange(const AccessibilityElement& element)
{
    AtspiAccessible* accessible = accessibleOf(element);
    if (!accessible || !ready())
        return std::nullopt;
    AtspiText* text = atspi_accessible_get_text_iface(accessible);
    if (!text)
        return std::nullopt;
    std::optional<TextRange> range;
    GError* error = nullptr;
    const gint caret = atspi_text_get_caret_offset(text, &error);
    const gint selections = failed(error) ? -1 : atspi_text_get_n_selections(text, &error);
    if (!failed(error) && selections == 0) {
        range = TextRange{caret, 0};
    } else if (selections > 0) {
        AtspiRange* selected = atspi_text_get_selection(text, 0, &error);
        if (!failed(error) && selected) {
            const gint start = std::min(selected->start_offset, selected->end_offset);
            const gint end = std::max(selected->start_offset, selected->end_offset);
            range = TextRange{start, end - start};
        }
        g_free(selected);
    }
    g_object_unref(text);
    return range;
}
