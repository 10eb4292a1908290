/*
 * Finds and drives another process's controls through the AT-SPI accessibility tree.
 * applications() picks the desktop's top-level children whose process id matches the one given at
 * construction, and turns off their caching. find(), showingNames() and the wait helpers walk each
 * of those applications depth first through walk(). walk() skips subtrees that are neither showing
 * nor visible, unless they are frames or dialogs. Every AT-SPI reference is held by a shared
 * pointer that unreferences it when the last copy goes, and every GError is freed as soon as it is
 * seen.
 */
#include "support/AccessibleControls.h"

#include "support/WaitFor.h"

#include <atspi/atspi.h>
#include <functional>

namespace {

using Object = AccessibleControls::Object;

// Takes over the reference the AT-SPI getter returned. A null pointer stays an empty Object, so
// callers can test the result like a bool.
Object adopt(AtspiAccessible* accessible)
{
    return accessible ? Object(accessible, g_object_unref) : nullptr;
}

// Frees a reported error and resets the pointer to null. The same variable goes into the next
// AT-SPI call, which needs an empty slot.
bool failed(GError*& error)
{
    if (!error)
        return false;
    g_error_free(error);
    error = nullptr;
    return true;
}

// Copies the library-allocated text into a QString and releases it; null text gives an empty
// string.
QString take(gchar* text)
{
    const QString result = text ? QString::fromUtf8(text) : QString();
    g_free(text);
    return result;
}

// A missing state set counts as the state being absent.
bool hasState(AtspiAccessible* accessible, AtspiStateType state)
{
    AtspiStateSet* states = atspi_accessible_get_state_set(accessible);
    if (!states)
        return false;
    const bool present = atspi_state_set_contains(states, state);
    g_object_unref(states);
    return present;
}

// Walks the showing part of the tree; stops when `visit` answers true.
bool walk(const Object& node, const std::function<bool(const Object&)>& visit, int depth = 0)
{
    // Gives up below 40 levels and answers false, as if nothing there matched.
    if (depth > 40)
        return false;
    // Pre-order: a node is offered to visit before its children, so a matching parent wins over
    // its descendants.
    if (visit(node))
        return true;
    GError* error = nullptr;
    const int count = atspi_accessible_get_child_count(node.get(), &error);
    if (failed(error))
        return false;
    // A child that cannot be fetched is skipped. The loop still goes on with its siblings, because
    // failed() has cleared the error.
    for (int i = 0; i < count; ++i) {
        Object child = adopt(atspi_accessible_get_child_at_index(node.get(), i, &error));
        if (failed(error) || !child)
            continue;
        // Hidden pages and closed windows hold controls too; only what is on screen counts.
        if (!hasState(child.get(), ATSPI_STATE_SHOWING) && !hasState(child.get(), ATSPI_STATE_VISIBLE)
            && atspi_accessible_get_role(child.get(), nullptr) != ATSPI_ROLE_FRAME
            && atspi_accessible_get_role(child.get(), nullptr) != ATSPI_ROLE_DIALOG)
            continue;
        // A match anywhere below ends the whole walk at once.
        if (walk(child, visit, depth + 1))
            return true;
    }
    return false;
}

} // namespace

AccessibleControls::AccessibleControls(qint32 pid) : m_pid(pid)
{
    atspi_init();
}

std::vector<Object> AccessibleControls::applications() const
{
    std::vector<Object> found;
    // The children of desktop 0 are the applications on the bus.
    const Object desktop = adopt(atspi_get_desktop(0));
    if (!desktop)
        return found;
    GError* error = nullptr;
    const int count = atspi_accessible_get_child_count(desktop.get(), &error);
    if (failed(error))
        return found;
    for (int i = 0; i < count; ++i) {
        Object app = adopt(atspi_accessible_get_child_at_index(desktop.get(), i, &error));
        if (failed(error) || !app)
            continue;
        const guint pid = atspi_accessible_get_process_id(app.get(), &error);
        // Several top-level applications may share the pid, so all matches are kept, in desktop
        // order.
        if (failed(error) || qint32(pid) != m_pid)
            continue;
        // Names and states change under us; never answer from a cache.
        atspi_accessible_set_cache_mask(app.get(), ATSPI_CACHE_NONE);
        found.push_back(app);
    }
    return found;
}

QString AccessibleControls::name(const Object& object)
{
    GError* error = nullptr;
    const QString result = take(atspi_accessible_get_name(object.get(), &error));
    // The error is only freed, and a failed lookup answers an empty string.
    failed(error);
    return result;
}

QString AccessibleControls::roleName(const Object& object)
{
    GError* error = nullptr;
    const QString result = take(atspi_accessible_get_role_name(object.get(), &error));
    failed(error);
    return result;
}

QString AccessibleControls::description(const Object& object)
{
    GError* error = nullptr;
    const QString result = take(atspi_accessible_get_description(object.get(), &error));
    failed(error);
    return result;
}

bool AccessibleControls::isChecked(const Object& object)
{
    return hasState(object.get(), ATSPI_STATE_CHECKED);
}

Object AccessibleControls::find(const QString& wanted, const QString& role) const
{
    Object result;
    for (const Object& app : applications()) {
        walk(app, [&](const Object& node) {
            // The node itself must be showing. walk() also lets a subtree through when it is only
            // visible or is a frame or dialog, so this check is stricter.
            if (name(node) != wanted || !hasState(node.get(), ATSPI_STATE_SHOWING))
                return false;
            if (!role.isEmpty() && roleName(node) != role)
                return false;
            result = node;
            return true;
        });
        // Applications are tried in desktop order, and the first hit stops the search.
        if (result)
            break;
    }
    return result;
}

QStringList AccessibleControls::showingNames() const
{
    QStringList names;
    for (const Object& app : applications()) {
        walk(app, [&](const Object& node) {
            const QString text = name(node);
            if (!text.isEmpty() && hasState(node.get(), ATSPI_STATE_SHOWING))
                names << QStringLiteral("%1 [%2]").arg(text, roleName(node));
            // Answering false keeps the walk going, so every named, showing node is listed as
            // "name [role]".
            return false;
        });
    }
    return names;
}

bool AccessibleControls::doAction(const Object& object)
{
    AtspiAction* action = atspi_accessible_get_action_iface(object.get());
    if (!action)
        return false;
    GError* error = nullptr;
    const int count = atspi_action_get_n_actions(action, &error);
    int chosen = -1;
    // Picks the first action whose lower-cased name is press, click or toggle; an error from any
    // call ends the search.
    for (int i = 0; i < count && !failed(error); ++i) {
        const QString actionName = take(atspi_action_get_action_name(action, i, &error)).toLower();
        if (actionName == QLatin1String("press") || actionName == QLatin1String("click")
            || actionName == QLatin1String("toggle")) {
            chosen = i;
            break;
        }
    }
    bool done = false;
    if (chosen >= 0) {
        done = atspi_action_do_action(action, chosen, &error);
        // The action counts as done only when the call reported success and left no error.
        done = !failed(error) && done;
    }
    g_object_unref(action);
    return done;
}

bool AccessibleControls::press(const QString& wanted, const QString& role, int timeoutMs) const
{
    Object control;
    // The control is assigned inside the condition, so once waitFor succeeds it holds the control
    // that was last found.
    if (!waitFor([&] { return bool(control = find(wanted, role)); }, timeoutMs))
        return false;
    return doAction(control);
}

bool AccessibleControls::waitShowing(const QString& wanted, const QString& role, int timeoutMs) const
{
    return waitFor([&] { return bool(find(wanted, role)); }, timeoutMs);
}

bool AccessibleControls::waitGone(const QString& wanted, const QString& role, int timeoutMs) const
{
    // Succeeds once no showing control matches, including when the process has no accessible
    // application at all.
    return waitFor([&] { return !find(wanted, role); }, timeoutMs);
}
