#pragma once

#include <QWidget>

class AppUpdates;
class ThemedLabel;
class DTButton;

// The update card of the settings window's "Управление" tab: reports on the card, never in
// an alert.
class UpdateSettings : public QWidget {
    Q_OBJECT
public:
    explicit UpdateSettings(QWidget* parent = nullptr);
    UpdateSettings(AppUpdates* updates, QWidget* parent);

private:
    void update();

    AppUpdates* m_updates;
    DTButton* m_check;
    DTButton* m_download;
    ThemedLabel* m_message;
};
