#pragma once

#include <QObject>

// Whether this process was started at login and the user has not opened it yet. The
// application shell sets it at launch and clears it on a reopen or "Открыть Диктаро";
// the main window reads it to stay hidden after a start at login. Main thread only.
class LaunchState : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool backgroundLogin READ backgroundLogin WRITE setBackgroundLogin NOTIFY backgroundLoginChanged)
public:
    static LaunchState* instance();

    bool backgroundLogin() const { return m_backgroundLogin; }
    void setBackgroundLogin(bool value);

signals:
    void backgroundLoginChanged(bool backgroundLogin);

private:
    LaunchState() = default;
    bool m_backgroundLogin = false;
};
