#pragma once

#include <QDialog>

class AppModel;

// The sheet that records the dictation shortcut.
class ShortcutEditor : public QDialog {
    Q_OBJECT
public:
    explicit ShortcutEditor(AppModel* model, QWidget* parent = nullptr);
};
