#pragma once

#include <QObject>
#include <QPointer>

class AppModel;

// Sees the key events sent to the application's own windows, where the global grab does not
// fire while one of them has the focus, and routes the dictation shortcut to the model.
class LocalKeyMonitor : public QObject {
    Q_OBJECT
public:
    explicit LocalKeyMonitor(AppModel* model);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<AppModel> m_model;
};
