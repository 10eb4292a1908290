#pragma once

#include <QDialog>
#include <QPointer>

class AppModel;
class DTButton;
class ShortcutRecorder;

// The sheet that records the dictation shortcut. While it is shown the model ignores the
// shortcut, so the keys pressed here start nothing. Any way of closing it ends that and
// writes the shortcut's label back into the model.
class ShortcutEditor : public QDialog {
    Q_OBJECT
public:
    explicit ShortcutEditor(AppModel* model, QWidget* parent = nullptr);
    ~ShortcutEditor() override;

    // "По умолчанию": the initial shortcut again; the sheet stays open.
    void resetToDefault();
    // The model's label from the shortcut now in force.
    void refreshLabel();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // The sheet goes away: the shortcut works again, with the label of what is now stored.
    void finishEditing();

    QPointer<AppModel> m_model;
    ShortcutRecorder* m_recorder = nullptr;
    DTButton* m_default = nullptr;
    DTButton* m_done = nullptr;
};
