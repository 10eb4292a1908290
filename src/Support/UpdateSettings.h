#pragma once

#include <QWidget>

class AppModel;

// The update-check section of the settings.
class UpdateSettings : public QWidget {
    Q_OBJECT
public:
    explicit UpdateSettings(QWidget* parent = nullptr);
};
