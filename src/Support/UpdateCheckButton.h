#pragma once

#include <QAction>

class AppUpdates;

// The menu item that checks for updates and reports in an alert: "Проверяем обновления…"
// and disabled while a check runs, "Проверить обновления…" otherwise.
class UpdateCheckButton : public QAction {
    Q_OBJECT
public:
    explicit UpdateCheckButton(AppUpdates* updates, QObject* parent = nullptr);

    static QString title(bool checking);

private:
    void update();

    AppUpdates* m_updates;
};
