#pragma once

#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

typedef struct _AtspiAccessible AtspiAccessible;

// Controls of another process as a screen reader sees them over the accessibility bus:
// found by their accessible names, pressed with their own actions.
class AccessibleControls {
public:
    using Object = std::shared_ptr<AtspiAccessible>;

    explicit AccessibleControls(qint32 pid);

    // The first control on screen (showing) with this name, and with this role name when given
    // ("push button", "check box", "label" …); null when there is none.
    Object find(const QString& name, const QString& role = QString()) const;
    // Waits until such a control shows, then runs its first press-like action.
    bool press(const QString& name, const QString& role = QString(), int timeoutMs = 10000) const;
    bool waitShowing(const QString& name, const QString& role = QString(), int timeoutMs = 10000) const;
    bool waitGone(const QString& name, const QString& role = QString(), int timeoutMs = 10000) const;
    // Every name on screen, for the failure messages.
    QStringList showingNames() const;

    static QString name(const Object& object);
    static QString roleName(const Object& object);
    static QString description(const Object& object);
    static bool isChecked(const Object& object);
    static bool doAction(const Object& object);

private:
    std::vector<Object> applications() const;
    qint32 m_pid;
};
