#include "Platform/Defaults.h"
#include "Platform/Pasteboard.h"
#include "Platform/QuitSignals.h"
#include "Platform/TestHost.h"
#include "Services/LocalSpeech.h"
#include "Stores/AppModel.h"
#include "Support/RecordingPanel.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QUuid>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Dictaro"));
    QApplication::setApplicationVersion(QStringLiteral(DICTARO_VERSION));
    QApplication::setQuitOnLastWindowClosed(false);

    const bool testHost = isTestHost();
    auto defaults = testHost ? Defaults::suite(QStringLiteral("DictaroTestHost.")
                                   + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper())
                             : Defaults::standard();
    auto services = AppServices::live();
    services.panel = std::make_unique<RecordingPanel>();
    AppModel model(defaults, /*usePanel=*/!testHost, Pasteboard::general(), /*discoverInstalledModels=*/true,
        std::move(services));
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &model, &AppModel::shutdown);
    QuitSignals::install(&app);
    if (testHost)
        return app.exec();

    model.registerShortcuts();
    // Until the windows exist there is no first-run model choice: a first start takes the
    // Russian model and fetches it, and any later start resumes a fetch that did not finish.
    const bool present = QFileInfo::exists(
        QDir(LocalSpeech::folder(model.selectedModel())).filePath(AppSettings::installedMarker));
    if (!present) {
        if (!model.localSelected())
            model.selectModel(LocalModelChoice::gigaam);
        model.startDownload();
    }
    return app.exec();
}
