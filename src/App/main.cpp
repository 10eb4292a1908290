#include "App/AppLog.h"
#include "App/DictaroApp.h"
#include "App/SingleInstance.h"
#include "Base/Log.h"
#include "Base/TestHost.h"
#include "Platform/DesktopSettings.h"
#include "Platform/QuitSignals.h"
#include "Stores/LoginStartup.h"

#include <QApplication>
#include <QIcon>

int main(int argc, char** argv)
{
    const auto started = std::chrono::steady_clock::now();
    AppLog::setUp();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Dictaro"));
    QApplication::setApplicationDisplayName(QStringLiteral("Диктаро"));
    QApplication::setApplicationVersion(QStringLiteral(DICTARO_VERSION));
    QGuiApplication::setDesktopFileName(LoginStartup::applicationId());
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("dictaro"),
        QIcon(QStringLiteral(":/hicolor/scalable/apps/dictaro.svg"))));
    // Closing the last window leaves Dictaro in the tray, waiting for the shortcut.
    QApplication::setQuitOnLastWindowClosed(false);

    const bool loginItem = QCoreApplication::arguments().contains(QStringLiteral("--login-item"));
    // A test host may run beside the user's own Dictaro; it neither claims nor hands over.
    SingleInstance instance;
    if (!isTestHost() && !instance.claim(loginItem ? SingleInstance::Later::leavesItAlone : SingleInstance::Later::reopens))
        return 0;

    // Asked now, answered while the windows build: the first animation usually knows it.
    DesktopSettings::reduceMotion();
    DictaroApp dictaro(DictaroApp::Options{loginItem, started});
    QObject::connect(&instance, &SingleInstance::reopenRequested, &dictaro, &DictaroApp::reopen);
    QuitSignals::install(&app);
    dictaro.launch();
    qCInfo(lcApp) << "Dictaro" << DICTARO_VERSION << "build" << DICTARO_BUILD << (loginItem ? "(start at login)" : "");
    return app.exec();
}
