#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <chrono>
#include <functional>
#include <memory>

class AppModel;
class AppUpdates;
class LoginStartup;
class SingleInstance;
class TrayMenu;

// The application: the one model, the tray icon, the two windows created when first needed,
// and the way out. Lives on the main thread for the whole process.
class DictaroApp : public QObject {
    Q_OBJECT
public:
    struct Options {
        bool loginItem = false; // started by the desktop's autostart entry
        std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
    };

    explicit DictaroApp(Options options, QObject* parent = nullptr);
    ~DictaroApp() override;

    // Everything the launch does after the model exists: start at login's default, the
    // tray, the first window unless this is a start at login.
    void launch();

public slots:
    // The user opened the application again (a second launch, "Открыть Диктаро").
    void reopen();
    void openMain();
    void openSettings();
    void quit();
    // Puts the main window, with the model's notice or error, in front of the user without
    // taking the keyboard focus from where they are working.
    void showMainWithoutFocus();

public:
    AppModel& model() const { return *m_model; }
    QWidget* mainWindow() const { return m_main; }
    QWidget* settingsWindow() const { return m_settings; }

private:
    void createModel();
    QWidget* ensureMain();
    QWidget* ensureSettings();
    void addCommands(QWidget* window);
    void applyAppearance();
    void presentUpdateResult(AppUpdates& updates, std::function<void()> closed);

    Options m_options;
    std::unique_ptr<AppModel> m_model;
    TrayMenu* m_tray = nullptr;
    QPointer<QWidget> m_main;
    QPointer<QWidget> m_settings;
    QPointer<QWidget> m_updateAlert;
};
