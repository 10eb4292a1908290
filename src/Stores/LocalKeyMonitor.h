#pragma once

#include <QObject>
#include <QPointer>

class AppModel;

// Sees the key events sent to the application's own windows and routes the dictation shortcut
// to the model. With the X key grab in place the grab wins even over our own focused window;
// this monitor covers desktops without the grab (a key taken by another client, or no X11).
class LocalKeyMonitor : public QObject {
    Q_OBJECT
public:
    explicit LocalKeyMonitor(AppModel* model);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<AppModel> m_model;
};
