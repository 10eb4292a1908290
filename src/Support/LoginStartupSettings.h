#pragma once

#include <QWidget>

class LoginStartup;
class ThemedLabel;
class ToggleSwitch;

// The start-at-login card of the settings window's "Управление" tab.
class LoginStartupSettings : public QWidget {
    Q_OBJECT
public:
    explicit LoginStartupSettings(QWidget* parent = nullptr);
    LoginStartupSettings(LoginStartup* startup, QWidget* parent);

    // The switch reads on exactly while start at login is enabled.
    static bool switchOn(int status);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void update();

    LoginStartup* m_startup;
    ToggleSwitch* m_toggle;
    ThemedLabel* m_error;
};
