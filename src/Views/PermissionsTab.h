#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>

class AppModel;
class LinkButton;
class ThemedLabel;

// One permission: its symbol, title, whether it is granted and the button that asks for it
// or opens the desktop's settings for it.
class PermissionCard : public QWidget {
    Q_OBJECT
public:
    PermissionCard(const QString& title, const QString& symbol, std::function<void()> action, QWidget* parent = nullptr);

    void setGranted(bool granted);

private:
    QString m_title;
    ThemedLabel* m_status;
    LinkButton* m_button;
};

// The "Разрешения" tab: the microphone and text-insertion cards, the setup guide and a note.
class PermissionsTab : public QWidget {
    Q_OBJECT
public:
    explicit PermissionsTab(AppModel* model, QWidget* parent = nullptr);

private:
    void refresh();

    QPointer<AppModel> m_model;
    PermissionCard* m_microphone;
    PermissionCard* m_insertion;
};
