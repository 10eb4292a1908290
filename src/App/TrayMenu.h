#pragma once

#include "Stores/AppModel.h"

#include <QObject>
#include <QString>

class AppUpdates;
class QAction;
class QMenu;
class QSystemTrayIcon;

// The start/stop item of the tray menu as the model's values decide it.
struct DictationItem {
    bool visible = false;
    bool enabled = false;
    QString text;
    bool operator==(const DictationItem&) const = default;
};
DictationItem dictationItem(bool localSelected, DictationPhase phase, bool canDictate);

// The tray icon and its menu. The items follow the model and the update checker live, also
// while the menu is open.
class TrayMenu : public QObject {
    Q_OBJECT
public:
    TrayMenu(AppModel* model, AppUpdates* updates, QObject* parent = nullptr);
    ~TrayMenu() override;

    void show();
    bool isVisible() const;
    QMenu* menu() const { return m_menu; }

signals:
    void openMainRequested();
    void settingsRequested();
    void quitRequested();

private:
    void updateDictationItem();

    AppModel* m_model;
    AppUpdates* m_updates;
    QMenu* m_menu;
    QSystemTrayIcon* m_icon;
    QAction* m_dictation = nullptr;
};
