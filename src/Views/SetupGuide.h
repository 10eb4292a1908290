#pragma once

#include <QPointer>
#include <QWidget>

class AppModel;
class DTButton;
class QLabel;
class LinkButton;

// The first-run checklist: model, microphone, text insertion, then a practice text. It keeps
// no state: everything it shows follows the model's flags.
class SetupGuide : public QWidget {
    Q_OBJECT
public:
    explicit SetupGuide(AppModel* model, QWidget* parent = nullptr);

    int step() const;
    QString instructions() const;
    // The step button's action.
    void nextAction();
    // "Проверить разрешения снова": the device list and both permission flags, read again.
    void refreshPermissions();
    // Shows the running executable in the file manager, selected.
    static void showRunningCopy();
    bool badgeDone(int index) const;

signals:
    void openSettings();

protected:
    void changeEvent(QEvent* event) override;

private:
    void refresh();

    QPointer<AppModel> m_model;
    QLabel* m_title = nullptr;
    QLabel* m_badges[3] = {};
    QLabel* m_badgeIcons[3] = {};
    QWidget* m_badgeRows[3] = {};
    QLabel* m_instructions = nullptr;
    DTButton* m_stepButton = nullptr;
    QLabel* m_microphoneSettingsMissing = nullptr;
    QLabel* m_settingsMissing = nullptr;
    QLabel* m_note = nullptr;
    LinkButton* m_showCopy = nullptr;
};
