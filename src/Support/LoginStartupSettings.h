#pragma once

#include <QWidget>

class AppModel;

// The start-at-login section of the settings.
class LoginStartupSettings : public QWidget {
    Q_OBJECT
public:
    explicit LoginStartupSettings(QWidget* parent = nullptr);
};
