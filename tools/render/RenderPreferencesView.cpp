// The settings window on each tab, the model card in each state, the credits sheet and the
// removal alert.

#include "RenderScene.h"

#include "Services/LocalSpeech.h"
#include "Support/ScreenFit.h"
#include "Support/Palette.h"
#include "Views/ControlTab.h"
#include "Views/ModelCard.h"
#include "Views/ModelNoticesSheet.h"
#include "Views/ModelsTab.h"
#include "Views/PreferencesView.h"

#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

const QSize windowSize(760, 660);

// A fresh disk for every scene: no model on this computer unless the scene puts it there.
void clearModels()
{
    for (auto model : allLocalModels)
        QDir(LocalSpeech::folder(model)).removeRecursively();
}

void markPresent(LocalModelChoice model)
{
    QDir().mkpath(LocalSpeech::folder(model));
    QFile marker(QDir(LocalSpeech::folder(model)).filePath(QStringLiteral("installed.json")));
    marker.open(QIODevice::WriteOnly);
}

// The settings window as the shell frames it: its padding around the content.
QWidget* settingsWindow(RenderContext& c, const QString& tab)
{
    ControlTab::setDeviceSource({[] {
                                     return QList<AudioInput>{{QStringLiteral("usb"), QStringLiteral("USB-микрофон Blue Yeti")},
                                         {QStringLiteral("hdmi"), QStringLiteral("Микрофон веб-камеры")}};
                                 },
        [] { return QStringLiteral("Встроенный микрофон"); }});
    c.model().setSettingsTab(tab);
    // The appearance picker shows the setting that put the window in this appearance.
    c.model().setAppearance(c.dark() ? QStringLiteral("Тёмная") : QStringLiteral("Светлая"));
    c.size = windowSize;
    auto* window = new QWidget;
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(28, 24, 28, 24);
    layout->addWidget(new PreferencesView(&c.model()));
    return window;
}

// A download of the selected model under way, with speed and bytes as a real one reports them.
void downloading(RenderContext& c, bool preparing)
{
    StagedModel& m = c.model();
    m.startDownload();
    c.settle();
    if (preparing) {
        m.setDownloadStage(QStringLiteral("Готовим модель для вашего компьютера…"));
        m.setPreparing(true);
        return;
    }
    m.setDownloadStage(QStringLiteral("Скачиваем модель"));
    m.setPreparing(false);
    m.setTotalBytes(442'000'000);
    m.setDownloadedBytes(185'640'000);
    m.setProgress(0.42);
    m.setBytesPerSecond(8'400'000);
}

QWidget* modelsScene(RenderContext& c, const std::function<void(RenderContext&)>& setUp)
{
    clearModels();
    QWidget* window = settingsWindow(c, QStringLiteral("Модели"));
    setUp(c);
    return window;
}

}

DICTARO_RENDER_SCENE("settings-models", [](RenderContext& c) {
    return modelsScene(c, [](RenderContext&) { markPresent(LocalModelChoice::whisper); });
});
DICTARO_RENDER_SCENE("settings-models-downloading", [](RenderContext& c) {
    return modelsScene(c, [](RenderContext& c) {
        c.model().selectModel(LocalModelChoice::gigaam);
        downloading(c, false);
    });
});
DICTARO_RENDER_SCENE("settings-models-preparing", [](RenderContext& c) {
    return modelsScene(c, [](RenderContext& c) {
        c.model().selectModel(LocalModelChoice::gigaam);
        downloading(c, true);
    });
});
DICTARO_RENDER_SCENE("settings-models-installed", [](RenderContext& c) {
    return modelsScene(c, [](RenderContext& c) {
        c.model().selectModel(LocalModelChoice::gigaam);
        c.harness().makeReady();
        markPresent(LocalModelChoice::gigaam);
    });
});
DICTARO_RENDER_SCENE("settings-models-interrupted", [](RenderContext& c) {
    return modelsScene(c, [](RenderContext& c) {
        StagedModel& m = c.model();
        m.startDownload();
        c.settle();
        c.harness().speech->preparations.back().done(std::make_exception_ptr(
            std::runtime_error("Сервер модели не ответил. Проверьте подключение и повторите загрузку.")));
        c.settle();
    });
});
DICTARO_RENDER_SCENE("settings-control", [](RenderContext& c) {
    clearModels();
    c.model().setInputUID(QStringLiteral("usb"));
    return settingsWindow(c, QStringLiteral("Управление"));
});
DICTARO_RENDER_SCENE("settings-control-absent-microphone", [](RenderContext& c) {
    clearModels();
    c.model().selectModel(LocalModelChoice::gigaam);
    c.model().setInputUID(QStringLiteral("unplugged"));
    return settingsWindow(c, QStringLiteral("Управление"));
});
// The settings window on a 1920 × 1080 screen at a desktop scale of 2: the tab's page scrolls in
// the room the window has, the readiness bar stays in view.
DICTARO_RENDER_SCENE("settings-control-scale-2-on-1920x1080", [](RenderContext& c) {
    clearModels();
    c.harness().makeReady();
    c.model().setInputUID(QStringLiteral("usb"));
    QWidget* window = settingsWindow(c, QStringLiteral("Управление"));
    ScreenFit::install(window, windowSize, ScreenFit::Page::shrinks);
    c.screen = scaledScreenRoom;
    c.size = ScreenFit::fitted(windowSize, c.screen, {});
    return window;
});
// A device name of 150 characters, as some sound cards and docks announce themselves.
DICTARO_RENDER_SCENE("settings-control-long-microphone", [](RenderContext& c) {
    clearModels();
    QWidget* window = settingsWindow(c, QStringLiteral("Управление"));
    const QString name = QStringLiteral("Аналоговый стерео вход встроенного аудиоконтроллера Family 17h HD Audio "
                                        "Controller, USB-гарнитура с шумоподавлением через док-станцию Thunderbolt 4 HD");
    ControlTab::setDeviceSource({[name] { return QList<AudioInput>{{QStringLiteral("dock"), name}}; },
        [] { return QStringLiteral("Встроенный микрофон"); }});
    c.model().setInputUID(QStringLiteral("dock"));
    return window;
});
DICTARO_RENDER_SCENE("settings-permissions", [](RenderContext& c) {
    clearModels();
    c.harness().system->trusted = false;
    c.model().refreshPermissions();
    return settingsWindow(c, QStringLiteral("Разрешения"));
});
DICTARO_RENDER_SCENE("settings-dictionary-empty", [](RenderContext& c) {
    clearModels();
    return settingsWindow(c, QStringLiteral("Словарь"));
});
DICTARO_RENDER_SCENE("settings-dictionary-rules", [](RenderContext& c) {
    clearModels();
    StagedModel& m = c.model();
    m.addDictionaryRule(QStringLiteral("дик таро"), QStringLiteral("Dictaro"));
    m.addDictionaryRule(QStringLiteral("гит хаб"), QStringLiteral("GitHub"));
    m.addDictionaryRule(QStringLiteral("джава скрипт"), QStringLiteral("JavaScript"));
    m.toggleDictionaryRule(m.dictionaryRules().last().id);
    c.harness().makeReady();
    return settingsWindow(c, QStringLiteral("Словарь"));
});
DICTARO_RENDER_SCENE("settings-dictionary-long-rule", [](RenderContext& c) {
    clearModels();
    StagedModel& m = c.model();
    m.addDictionaryRule(QStringLiteral("дик таро"), QStringLiteral("Dictaro"));
    // A replacement of 300 characters, the longest accepted.
    m.addDictionaryRule(QStringLiteral("подпись письма"),
        QStringLiteral("С уважением, Анна Сергеевна Климова, ведущий аналитик отдела исследований и разработки; "
                       "телефон +7 (495) 123-45-67, добавочный 204; электронная почта anna.klimova@example.ru; "
                       "адрес: Москва, Большая Дмитровка, дом 7/5, строение 2, офис 141. Отвечаю в рабочие дни "
                       "с 9 до 18, по пятницам до 16:45 (МСК)."));
    c.harness().makeReady();
    return settingsWindow(c, QStringLiteral("Словарь"));
});
DICTARO_RENDER_SCENE("settings-model-notices", [](RenderContext& c) -> QWidget* {
    c.size = QSize(580, 460);
    return new ModelNoticesSheet;
});
// The alert on its own, as the window manager frames it apart from the settings window.
QWidget* removalAlert(RenderContext& c)
{
    auto* view = new PreferencesView(&c.model());
    view->confirmRemoval();
    auto* alert = view->findChild<QMessageBox*>();
    alert->setParent(nullptr);
    alert->setWindowModality(Qt::NonModal);
    QObject::connect(alert, &QObject::destroyed, view, &QObject::deleteLater);
    return alert;
}

DICTARO_RENDER_SCENE("settings-removal-alert", [](RenderContext& c) -> QWidget* {
    clearModels();
    c.harness().makeReady();
    return removalAlert(c);
});
// A dictation started while the alert was open: the model refuses a removal until it ends.
DICTARO_RENDER_SCENE("settings-removal-alert-recording", [](RenderContext& c) -> QWidget* {
    clearModels();
    c.harness().makeReady();
    QWidget* alert = removalAlert(c);
    c.model().startDictation();
    return alert;
});
DICTARO_RENDER_SCENE("settings-permissions-no-settings-program", [](RenderContext& c) {
    clearModels();
    c.harness().system->trusted = false;
    c.harness().system->settingsProgram = false;
    c.model().refreshPermissions();
    c.model().requestAccessibility();
    return settingsWindow(c, QStringLiteral("Разрешения"));
});
// The microphone's "Настройки" pressed on a desktop without a sound settings program.
DICTARO_RENDER_SCENE("settings-permissions-no-sound-settings-program", [](RenderContext& c) {
    clearModels();
    c.harness().system->settingsProgram = false;
    c.model().refreshPermissions();
    c.model().requestMicrophone();
    return settingsWindow(c, QStringLiteral("Разрешения"));
});
