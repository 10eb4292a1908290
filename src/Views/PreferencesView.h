#pragma once

#include <QWidget>

class AppModel;

// The settings window's content: header, the four tabs and the readiness bar.
class PreferencesView : public QWidget {
    Q_OBJECT
public:
    explicit PreferencesView(AppModel* model, QWidget* parent = nullptr);
};
