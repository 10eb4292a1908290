#pragma once

#include <QObject>

class AppModel;

// Sends what happens to the model to the log: the failures a user meets without a window
// (no audio server, the accessibility bus off, the shortcut held by another program, a model
// that fails to load or download) and the life-cycle events. Statuses and notices are the
// application's own fixed texts; dictated text and clipboard contents are never logged.
class AppLog : public QObject {
    Q_OBJECT
public:
    // Sets the line format for stderr unless the user chose one with QT_MESSAGE_PATTERN.
    static void setUp();

    explicit AppLog(AppModel* model, QObject* parent = nullptr);

    // After the shortcuts were registered: says whether the key reaches us.
    void reportShortcuts();

private:
    AppModel* m_model;
};
