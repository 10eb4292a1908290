#pragma once

#include <QWidget>

class AppModel;

// The main window's content: the first-run page or the dashboard.
class ContentView : public QWidget {
    Q_OBJECT
public:
    explicit ContentView(AppModel* model, QWidget* parent = nullptr);
};
