#include "Platform/Defaults.h"
#include "Platform/Pasteboard.h"
#include "Platform/TestHost.h"
#include "Stores/AppModel.h"

#include <QApplication>
#include <QUuid>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Dictaro"));
    QApplication::setApplicationVersion(QStringLiteral(DICTARO_VERSION));
    QApplication::setQuitOnLastWindowClosed(false);

    const bool testHost = isTestHost();
    auto defaults = testHost ? Defaults::suite(QStringLiteral("DictaroTestHost.") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper())
                             : Defaults::standard();
    AppModel model(defaults, /*usePanel=*/false, Pasteboard::general(), /*discoverInstalledModels=*/true);
    if (!testHost)
        model.registerShortcuts();
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &model, &AppModel::shutdown);
    return app.exec();
}
