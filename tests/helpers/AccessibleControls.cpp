/*
 * Finds, reads and operates another process's controls over the AT-SPI bus by accessible name,
 * role and state. Every search starts from roots(), which gives either the process's application
 * objects with caching turned off or only its showing windows with the constructor's title. The
 * file-local walk then visits those roots depth first, and the first match wins. Single-object
 * searches stop at the first hit, while findAll and showingNames visit the whole tree. Actions go
 * through doFirstAction, which picks an action by its lower-cased name, and press, type and the
 * wait methods poll a search with waitFor until it succeeds or the timeout passes.
 */
#include "helpers/AccessibleControls.h"

#include "helpers/AtspiTree.h"
#include "helpers/WaitFor.h"

namespace {

using Object = AccessibleControls::Object;
using atspi_tree::hasState;

// Walks the showing part of the tree, or all of it; stops when `visit` answers true.
bool walk(const Object& node, const std::function<bool(const Object&)>& visit, int depth = 0, bool hidden = false)
{
    // A subtree deeper than 40 levels is cut off with no match, but its siblings are still
    // visited.
    if (depth > 40)
        return false;
    // Pre-order: a node is offered to visit before any of its children, so the first match is the
    // highest and earliest one in the tree.
    if (visit(node))
        return true;
    // Frames and dialogs are entered even when neither showing nor visible; their own children
    // face the same filter one level down.
    for (const Object& child : atspi_tree::children(node.get())) {
        // Hidden pages and closed windows hold controls too; only what is on screen counts.
        if (!hidden && !hasState(child.get(), ATSPI_STATE_SHOWING) && !hasState(child.get(), ATSPI_STATE_VISIBLE)
            && atspi_accessible_get_role(child.get(), nullptr) != ATSPI_ROLE_FRAME
            && atspi_accessible_get_role(child.get(), nullptr) != ATSPI_ROLE_DIALOG)
            continue;
        // hidden passes unchanged through the whole subtree, and a true from deeper down ends the
        // entire walk at once.
        if (walk(child, visit, depth + 1, hidden))
            return true;
    }
    return false;
}

// Tries each root in order; a later root is searched only when every earlier one yielded nothing,
// and null comes back when no root matches.
Object first(const std::vector<Object>& roots, const std::function<bool(const Object&)>& match, bool hidden)
{
    Object result;
    for (const Object& root : roots) {
        walk(
            root, [&](const Object& node) {
                if (!match(node))
                    return false;
                result = node;
                return true;
            },
            0, hidden);
        if (result)
            break;
    }
    return result;
}

// The object's action interface, released with it; null when it offers none.
std::shared_ptr<AtspiAction> actionsOf(const Object& object)
{
    AtspiAction* action = atspi_accessible_get_action_iface(object.get());
    // The g_object_unref deleter releases the reference that atspi_accessible_get_action_iface
    // handed over once the last copy goes.
    return action ? std::shared_ptr<AtspiAction>(action, g_object_unref) : nullptr;
}

int actionCount(AtspiAction* action)
{
    GError* error = nullptr;
    const int count = atspi_action_get_n_actions(action, &error);
    // A failed query counts as no actions, so hasActions answers false and doFirstAction tries
    // nothing.
    return atspi_tree::ok(error) ? count : 0;
}

} // namespace

AccessibleControls::AccessibleControls(qint32 pid)
    : m_pid(pid)
{
    // atspi_tree::init runs atspi_init only once per process, however many instances are built.
    atspi_tree::init();
}

AccessibleControls::AccessibleControls(qint32 pid, const QString& windowTitle)
    : m_pid(pid), m_windowTitle(windowTitle)
{
    atspi_tree::init();
}

std::vector<Object> AccessibleControls::applications() const
{
    std::vector<Object> found = atspi_tree::applications(m_pid);
    // Names and states change under us; never answer from a cache.
    for (const Object& app : found)
        atspi_accessible_set_cache_mask(app.get(), ATSPI_CACHE_NONE);
    return found;
}

std::vector<Object> AccessibleControls::roots() const
{
    // With no title the application objects themselves are the roots.
    if (m_windowTitle.isEmpty())
        return applications();
    // Only direct children of each application are compared, by exact name and the SHOWING state;
    // when none matches the vector is empty and every search finds nothing.
    std::vector<Object> windows;
    for (const Object& app : applications())
        for (const Object& window : atspi_tree::children(app.get()))
            if (name(window) == m_windowTitle && isShowing(window))
                windows.push_back(window);
    return windows;
}

QString AccessibleControls::name(const Object& object)
{
    return atspi_tree::name(object.get());
}

QString AccessibleControls::roleName(const Object& object)
{
    return atspi_tree::role(object.get());
}

QString AccessibleControls::description(const Object& object)
{
    return atspi_tree::description(object.get());
}

QString AccessibleControls::text(const Object& object)
{
    AtspiText* text = atspi_accessible_get_text_iface(object.get());
    if (!text)
        return {};
    GError* error = nullptr;
    // A failed count leaves the result empty; a failure of the text fetch itself becomes an empty
    // string inside take.
    const int count = atspi_text_get_character_count(text, &error);
    QString result;
    if (atspi_tree::ok(error))
        result = atspi_tree::take(atspi_text_get_text(text, 0, count, &error), error);
    g_object_unref(text);
    return result;
}

bool AccessibleControls::isChecked(const Object& object)
{
    return hasState(object.get(), ATSPI_STATE_CHECKED);
}

bool AccessibleControls::isShowing(const Object& object)
{
    return hasState(object.get(), ATSPI_STATE_SHOWING);
}

bool AccessibleControls::hasActions(const Object& object)
{
    const auto action = actionsOf(object);
    // Both an action interface and at least one action are needed; an interface that reports zero
    // actions does not count.
    return action && actionCount(action.get()) > 0;
}

Object AccessibleControls::findMatching(const std::function<bool(const Object&)>& match) const
{
    // isShowing is checked first, so match only ever sees showing objects, and the non-hidden walk
    // skips children that are neither showing nor visible, unless they are frames or dialogs.
    return first(
        roots(), [&](const Object& node) { return isShowing(node) && match(node); }, false);
}

Object AccessibleControls::findAnywhere(const std::function<bool(const Object&)>& match) const
{
    // Hidden mode descends into every child and applies no SHOWING check, so objects on unshown
    // pages and in closed windows can match.
    return first(roots(), match, true);
}

Object AccessibleControls::find(const QString& wanted, const QString& role) const
{
    // An empty role accepts any role name.
    return findMatching([&](const Object& node) { return name(node) == wanted && (role.isEmpty() || roleName(node) == role); });
}

Object AccessibleControls::control(const QString& wanted) const
{
    return findMatching([&](const Object& node) { return name(node) == wanted && hasActions(node); });
}

std::vector<Object> AccessibleControls::findAll(const std::function<bool(const Object&)>& match) const
{
    std::vector<Object> found;
    for (const Object& root : roots())
        walk(root, [&](const Object& node) {
            if (isShowing(node) && match(node))
                found.push_back(node);
            // The visitor always answers false, so every reachable object is visited and matches
            // collect in pre-order.
            return false;
        });
    return found;
}

Object AccessibleControls::focused() const
{
    return findMatching([](const Object& node) { return hasState(node.get(), ATSPI_STATE_FOCUSED); });
}

Object AccessibleControls::openMenu(const Object& button)
{
    // Only direct children of the button are checked; a null button gives null.
    if (button)
        for (const Object& child : atspi_tree::children(button.get()))
            if (roleName(child) == QStringLiteral("popup menu") && isShowing(child))
                return child;
    return nullptr;
}

QStringList AccessibleControls::actionNames(const Object& object)
{
    QStringList names;
    const auto action = actionsOf(object);
    if (!action)
        return names;
    const int count = actionCount(action.get());
    // A name that fails to load becomes an empty string, so the list keeps one entry per action
    // index.
    for (int i = 0; i < count; ++i) {
        GError* error = nullptr;
        names << atspi_tree::take(atspi_action_get_action_name(action.get(), i, &error), error);
    }
    return names;
}

QString AccessibleControls::address(const Object& object)
{
    // ATSPI_OBJECT exposes the owning application's bus name and the object path; a missing part
    // becomes an empty string on its side of the space.
    const AtspiObject* node = ATSPI_OBJECT(object.get());
    return QString::fromUtf8(node->app && node->app->bus_name ? node->app->bus_name : "") + QLatin1Char(' ')
        + QString::fromUtf8(node->path ? node->path : "");
}

QRect AccessibleControls::extents(const Object& object)
{
    return atspi_tree::extents(object);
}

QRect AccessibleControls::visibleArea(const Object& object)
{
    QRect area;
    bool first = true;
    // Up to the window, the child of the application (a card is a "frame" too).
    for (Object above = atspi_tree::parent(object); above; above = atspi_tree::parent(above)) {
        if (atspi_accessible_get_role(above.get(), nullptr) == ATSPI_ROLE_APPLICATION)
            break;
        const QRect box = extents(above);
        // Ancestors with empty extents are skipped; the first non-empty box starts the area and
        // each later one narrows it, e.g. a scroll view at (100,100) 300x200 inside a window at
        // (0,0) 800x600 leaves (100,100) 300x200.
        if (!box.isEmpty()) {
            area = first ? box : area.intersected(box);
            first = false;
        }
    }
    // When no ancestor reports extents the result is a null rectangle.
    return area;
}

QStringList AccessibleControls::showingNames() const
{
    QStringList names;
    for (const Object& root : roots()) {
        walk(root, [&](const Object& node) {
            const QString text = name(node);
            if (!text.isEmpty() && isShowing(node))
                names << QStringLiteral("%1 [%2]").arg(text, roleName(node));
            return false;
        });
    }
    return names;
}

namespace {

bool doFirstAction(const AccessibleControls::Object& object, const QStringList& wanted)
{
    const auto action = actionsOf(object);
    if (!action)
        return false;
    const int count = actionCount(action.get());
    for (int i = 0; i < count; ++i) {
        GError* error = nullptr;
        // Names are lower-cased before comparing, so "Press" matches a wanted "press".
        const QString actionName = atspi_tree::take(atspi_action_get_action_name(action.get(), i, &error), error).toLower();
        // Only the first action index whose name is wanted is run; if that run fails the answer is
        // false and no later match is tried.
        if (wanted.contains(actionName)) {
            const bool done = atspi_action_do_action(action.get(), i, &error);
            return atspi_tree::ok(error) && done;
        }
    }
    return false;
}

} // namespace

bool AccessibleControls::doAction(const Object& object)
{
    // The object's own action order decides between press, click and toggle, not the order of this
    // list.
    return doFirstAction(object, {QStringLiteral("press"), QStringLiteral("click"), QStringLiteral("toggle")});
}

bool AccessibleControls::doAction(const Object& object, const QString& actionName)
{
    // Lower-casing both sides makes the match ignore letter case.
    return doFirstAction(object, {actionName.toLower()});
}

bool AccessibleControls::press(const QString& wanted, const QString& role, int timeoutMs) const
{
    // A label may carry the name of the button beside it; only a control with actions is pressed.
    Object control;
    if (!waitFor([&] {
            // control is assigned inside the polled lambda, so when waitFor succeeds it holds the
            // object from the last successful attempt.
            return bool(control = findMatching([&](const Object& node) {
                return name(node) == wanted && (role.isEmpty() || roleName(node) == role) && hasActions(node);
            }));
        },
            timeoutMs))
        return false;
    return doAction(control);
}

bool AccessibleControls::waitShowing(const QString& wanted, const QString& role, int timeoutMs) const
{
    return waitFor([&] { return bool(find(wanted, role)); }, timeoutMs);
}

bool AccessibleControls::waitGone(const QString& wanted, const QString& role, int timeoutMs) const
{
    // Also true when the titled window itself has gone, since no roots means nothing is found.
    return waitFor([&] { return !find(wanted, role); }, timeoutMs);
}

Object AccessibleControls::field(const QString& wanted) const
{
    return findMatching([&](const Object& node) {
        if (name(node) != wanted)
            return false;
        // Only the presence of the editable-text interface matters; the reference is dropped at
        // once.
        AtspiEditableText* editable = atspi_accessible_get_editable_text_iface(node.get());
        if (editable)
            g_object_unref(editable);
        return editable != nullptr;
    });
}

bool AccessibleControls::type(const QString& wanted, const QString& text, int timeoutMs) const
{
    Object target;
    if (!waitFor([&] { return bool(target = field(wanted)); }, timeoutMs))
        return false;
    // The interface is fetched again here, since field released its own reference.
    AtspiEditableText* editableText = atspi_accessible_get_editable_text_iface(target.get());
    if (!editableText)
        return false;
    GError* error = nullptr;
    // The whole contents are replaced with the UTF-8 text; both the error and the returned flag
    // must show success.
    const bool done = atspi_editable_text_set_text_contents(editableText, text.toUtf8().constData(), &error);
    g_object_unref(editableText);
    return atspi_tree::ok(error) && done;
}
