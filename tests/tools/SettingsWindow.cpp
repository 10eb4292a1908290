// The application model with its live services and the settings window alone, for the desktop
// test of the settings: a fresh configuration, the model files from the loopback server, the
// real shortcut and microphone for the dictation that follows.
#include "App/LiveDesktop.h"
#include "Platform/Defaults.h"
#include "Platform/Pasteboard.h"
#include "Platform/QuitSignals.h"
#include "Services/AppSettings.h"
#include "Stores/AppModel.h"
#include "Support/KeyboardAccess.h"
#include "Support/Palette.h"
#include "Support/ScreenFit.h"
#include "Support/Theme.h"
#include "Views/PreferencesView.h"

#include <QApplication>
#include <QPainter>
#include <QVBoxLayout>

namespace {

class SettingsWindow : public QWidget {
public:
    explicit SettingsWindow(AppModel* model)
    {
        setWindowTitle(QStringLiteral("Настройки — Диктаро"));
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(28, 24, 28, 24);
        layout->addWidget(new PreferencesView(model, this));
        ScreenFit::install(this, QSize(760, 660), ScreenFit::Page::shrinks);
    }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), Palette::background()); }
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Dictaro"));
    KeyboardAccess::install();
    AppModel model(Defaults::standard(), /*usePanel=*/false, Pasteboard::general(), /*discoverInstalledModels=*/true,
        LiveDesktop::services());
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &model, &AppModel::shutdown);
    QuitSignals::install(&app);
    Theme::setDark(AppSettings::isDarkAppearance(model.appearance()));
    QObject::connect(&model, &AppModel::appearanceChanged, &model, [&model] { Theme::setDark(AppSettings::isDarkAppearance(model.appearance())); });
    model.registerShortcuts();
    SettingsWindow window(&model);
    window.show();
    return app.exec();
}
