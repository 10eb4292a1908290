/*
 * Declares the dashboard page, which is built over an AppModel and leaves navigation to whoever
 * connects its three request signals. The make* helpers each return one section of the page. The
 * refresh* and fit* methods redraw parts of the page from the model. The listed fields point into
 * those sections. The model is held through a QPointer, so it reads as null once the AppModel is
 * destroyed.
 */
#pragma once

#include "Support/FlatButton.h"

#include <QPointer>
#include <QWidget>

class AppModel;
class DTButton;
class LinkButton;
class MicrophoneField;
class MenuButton;
class MicrophoneMeter;
class ModelProgress;
class QLabel;
class QMenu;
class QStackedWidget;
class QTimer;
class QToolButton;
class QHBoxLayout;
class StatusDot;
class ThemedLabel;

// The main window's page once a model has been chosen: the hero, the dictation card with
// its state row, the last text and the footer with the model menu.
class Dashboard : public QWidget {
    Q_OBJECT
public:
    explicit Dashboard(AppModel* model, QWidget* parent = nullptr);

    // Reports whether the recording clock is running. The clock is the m_clock label driven by
    // m_clockTimer.
    bool clockRunning() const;

signals:
    // Requests for the surrounding window to act on. The dashboard only declares them.
    void openSettings();
    void showSetupHelp();
    void showShortcut();

protected:
    void changeEvent(QEvent* event) override;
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

    // Goes null by itself when the AppModel is destroyed, so every use must check it first.
    QPointer<AppModel> m_model;
    QLabel* m_status = nullptr;
    StatusDot* m_statusDot = nullptr;
    MicrophoneField* m_microphoneField = nullptr;
    QMenu* m_microphoneMenu = nullptr;
    DTButton* m_primary = nullptr;
    QStackedWidget* m_stateRows = nullptr;
    MicrophoneMeter* m_meter = nullptr;
    QLabel* m_clock = nullptr;
    QTimer* m_clockTimer = nullptr;
    LinkButton* m_cancelDownload = nullptr;
    ModelProgress* m_progress = nullptr;
    QLabel* m_downloadStage = nullptr;
    QHBoxLayout* m_badges = nullptr;
    FlatButton* m_shortcutButton = nullptr;
    QLabel* m_microphoneSettingsMissing = nullptr;
    QLabel* m_settingsMissing = nullptr;
    ThemedLabel* m_lastText = nullptr;
    LinkButton* m_copy = nullptr;
    QLabel* m_insertionStatus = nullptr;
    QLabel* m_localError = nullptr;
    MenuButton* m_modelButton = nullptr;
    QMenu* m_modelMenu = nullptr;
};
