#pragma once

#include <QRect>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

typedef struct _AtspiAccessible AtspiAccessible;

// Controls of another process as a screen reader sees them over the accessibility bus:
// found by their accessible names, pressed with their own actions.
class AccessibleControls {
public:
    using Object = std::shared_ptr<AtspiAccessible>;

    explicit AccessibleControls(qint32 pid);
    // Only the controls in the process's showing windows with this title (the recording panel
    // is titled like the main window, the settings window otherwise).
    AccessibleControls(qint32 pid, const QString& windowTitle);

    // The first control on screen (showing) with this name, and with this role name when given
    // ("push button", "check box", "label" …); null when there is none.
    Object find(const QString& name, const QString& role = QString()) const;
    // The first control on screen that `match` accepts; null when there is none.
    Object findMatching(const std::function<bool(const Object&)>& match) const;
    // The first object in the windows that `match` accepts, shown or not: a state a window
    // builds hidden, found before it shows and then asked directly.
    Object findAnywhere(const std::function<bool(const Object&)>& match) const;
    // The first control on screen with this name that has an action (a button, a switch, a
    // segment, a row that selects), whatever its role.
    Object control(const QString& name) const;
    // Waits until such a control with actions shows, then runs its first press-like action.
    bool press(const QString& name, const QString& role = QString(), int timeoutMs = 10000) const;
    bool waitShowing(const QString& name, const QString& role = QString(), int timeoutMs = 10000) const;
    bool waitGone(const QString& name, const QString& role = QString(), int timeoutMs = 10000) const;
    // The first editable text field on screen with this name (not the label that names it).
    Object field(const QString& name) const;
    // Waits until an editable text field with this name shows, then replaces its text.
    bool type(const QString& field, const QString& text, int timeoutMs = 10000) const;
    // Every object on screen that `match` accepts, in the order of the tree.
    std::vector<Object> findAll(const std::function<bool(const Object&)>& match) const;
    // The object on screen that holds the keyboard focus; null when none does.
    Object focused() const;
    // Every name on screen, for the failure messages.
    QStringList showingNames() const;
    // The process's showing windows with the title given at construction, or its
    // application objects when none was given.
    std::vector<Object> roots() const;

    static QString name(const Object& object);
    static QString roleName(const Object& object);
    static QString description(const Object& object);
    // The text of an editable field; empty for an object without text.
    static QString text(const Object& object);
    static bool isChecked(const Object& object);
    static bool isShowing(const Object& object);
    static bool hasActions(const Object& object);
    // The menu a menu button holds open as its child; null while it is closed.
    static Object openMenu(const Object& button);
    static QStringList actionNames(const Object& object);
    // The object's address on the bus, which tells two objects apart whatever they show.
    static QString address(const Object& object);
    // Where the object is on the screen, and the part of the screen that its window and the
    // views it lies in (scroll areas among them) leave it: the overlap of their extents.
    static QRect extents(const Object& object);
    static QRect visibleArea(const Object& object);
    static bool doAction(const Object& object);
    // Runs the object's action of this name ("toggle", "press" …, in any letter case).
    static bool doAction(const Object& object, const QString& actionName);

private:
    std::vector<Object> applications() const;
    qint32 m_pid;
    QString m_windowTitle;
};
