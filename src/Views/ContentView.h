#pragma once

#include <QPointer>
#include <QWidget>

class AppModel;
class Dashboard;
class ModeChoiceView;
class NoticeCapsule;
class QLabel;
class QStackedWidget;
class QToolButton;
class SetupSheet;
class ShortcutEditor;

// The main window's content: the top bar, then the first-run page or the dashboard, the
// model's notice over the bottom edge, and the two sheets (setup guide, shortcut editor).
class ContentView : public QWidget {
    Q_OBJECT
public:
    explicit ContentView(AppModel* model, QWidget* parent = nullptr);

    // Whether opening the window registers the shortcuts, for these process arguments.
    static bool registersShortcuts(const QStringList& arguments);

    bool showSetupHelp() const { return m_showSetupHelp; }
    void setShowSetupHelp(bool show);
    bool showShortcut() const { return m_showShortcut; }
    void setShowShortcut(bool show);

signals:
    // Bring up the settings window; the model's settingsTab says on which tab, when set.
    void openSettings();

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* makeTopBar();
    void showPage();
    void placeNotice();
    void refreshNotice();
    void activationRefresh(Qt::ApplicationState state);

    QPointer<AppModel> m_model;
    QToolButton* m_settings = nullptr;
    QStackedWidget* m_pages = nullptr;
    ModeChoiceView* m_modeChoice = nullptr;
    Dashboard* m_dashboard = nullptr;
    NoticeCapsule* m_notice = nullptr;
    bool m_showSetupHelp = false;
    bool m_showShortcut = false;
    SetupSheet* m_setupSheet = nullptr;
    ShortcutEditor* m_shortcutSheet = nullptr;
};
