#pragma once

#include <QPointer>
#include <QWidget>

class AppModel;
class DTButton;
class MicrophoneField;
class MicrophoneMeter;
class ModelProgress;
class QLabel;
class QMenu;
class QStackedWidget;
class QTimer;
class QToolButton;
class QHBoxLayout;

// The main window's page once a model has been chosen: the hero, the dictation card with
// its state row, the last text and the footer with the model menu.
class Dashboard : public QWidget {
    Q_OBJECT
public:
    explicit Dashboard(AppModel* model, QWidget* parent = nullptr);

    // For tests and the rendering tool.
    QStackedWidget* stateRows() const { return m_stateRows; }
    MicrophoneField* microphoneMenu() const { return m_microphoneField; }
    QToolButton* modelMenu() const { return m_modelButton; }
    DTButton* primaryButton() const { return m_primary; }
    QLabel* statusLabel() const { return m_status; }
    QLabel* clockLabel() const { return m_clock; }
    bool clockRunning() const;

signals:
    void openSettings();
    void showSetupHelp();
    void showShortcut();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* makeHero();
    QWidget* makeDictationCard();
    QWidget* makeStateRows();
    QWidget* makeLastTextCard();
    QWidget* makeFooter();
    void fillMicrophoneMenu();
    void fillModelMenu();
    void runPrimaryAction();

    void refreshDictation();
    void refreshShortcut();
    void refreshLastText();
    void refreshClock();
    void fitStateRow();

    QPointer<AppModel> m_model;
    QLabel* m_status = nullptr;
    QWidget* m_statusDot = nullptr;
    MicrophoneField* m_microphoneField = nullptr;
    QMenu* m_microphoneMenu = nullptr;
    DTButton* m_primary = nullptr;
    QStackedWidget* m_stateRows = nullptr;
    MicrophoneMeter* m_meter = nullptr;
    QLabel* m_clock = nullptr;
    QTimer* m_clockTimer = nullptr;
    QToolButton* m_cancelDownload = nullptr;
    ModelProgress* m_progress = nullptr;
    QLabel* m_downloadStage = nullptr;
    QHBoxLayout* m_badges = nullptr;
    QToolButton* m_shortcutButton = nullptr;
    QLabel* m_settingsMissing = nullptr;
    QLabel* m_lastText = nullptr;
    QToolButton* m_copy = nullptr;
    QLabel* m_insertionStatus = nullptr;
    QLabel* m_localError = nullptr;
    QToolButton* m_modelButton = nullptr;
    QMenu* m_modelMenu = nullptr;
};
