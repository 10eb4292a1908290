// Scenes of the main window: the first-run page and the dashboard in each of its states.

#include "RenderScene.h"

#include "Platform/StoredShortcuts.h"
#include "Support/ScreenFit.h"
#include "Views/ContentView.h"

#include <QDateTime>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <X11/keysym.h>

namespace {

ContentView* window(RenderContext& c)
{
    c.size = QSize(640, 600);
    return new ContentView(&c.model());
}

// A chosen model that has been verified and loaded, microphone and insertion allowed.
ContentView* readyDashboard(RenderContext& c)
{
    c.model().setLocalSelected(true);
    c.harness().makeReady();
    c.model().setNotice(QString());
    return window(c);
}

} // namespace

DICTARO_RENDER_SCENE("main-first-run", [](RenderContext& c) -> QWidget* { return window(c); });

namespace {

// The dashboard on a 1920 × 1080 screen at a desktop scale of 2 (drawn at two pixels a point):
// the window takes the room the screen has, and its page scrolls to the footer.
ContentView* scaledDashboard(RenderContext& c)
{
    ContentView* view = readyDashboard(c);
    c.screen = scaledScreenRoom;
    c.size = ScreenFit::fitted(c.size, c.screen, {});
    return view;
}

} // namespace

DICTARO_RENDER_SCENE("main-dashboard-scale-2-on-1920x1080", [](RenderContext& c) -> QWidget* { return scaledDashboard(c); });

DICTARO_RENDER_SCENE("main-dashboard-scale-2-on-1920x1080-scrolled", [](RenderContext& c) -> QWidget* {
    ContentView* view = scaledDashboard(c);
    // Once the window has its size, as the user scrolls down to the footer.
    QTimer::singleShot(20, view, [view] {
        QScrollBar* bar = ScreenFit::of(view)->scrollArea()->verticalScrollBar();
        bar->setValue(bar->maximum());
    });
    return view;
});

DICTARO_RENDER_SCENE("main-dashboard-idle", [](RenderContext& c) -> QWidget* { return readyDashboard(c); });

DICTARO_RENDER_SCENE("main-dashboard-recording", [](RenderContext& c) -> QWidget* {
    ContentView* view = readyDashboard(c);
    c.model().startDictation();
    c.model().setRecordingStarted(QDateTime::currentDateTime().addSecs(-12));
    c.model().setAudioLevel(0.55);
    return view;
});

DICTARO_RENDER_SCENE("main-dashboard-processing", [](RenderContext& c) -> QWidget* {
    ContentView* view = readyDashboard(c);
    c.model().startDictation();
    c.model().stopDictation();
    return view;
});

DICTARO_RENDER_SCENE("main-dashboard-result", [](RenderContext& c) -> QWidget* {
    ContentView* view = readyDashboard(c);
    c.model().setPhase(DictationPhase::result);
    c.model().setLastResult(QStringLiteral("Добрый день! Пришлю отчёт до пятницы, а черновик — сегодня вечером."));
    c.model().setInsertionStatus(QStringLiteral("Текст вставлен в активное поле и скопирован."));
    c.model().showNotice(QStringLiteral("Текст вставлен"));
    return view;
});

DICTARO_RENDER_SCENE("main-dashboard-downloading", [](RenderContext& c) -> QWidget* {
    c.model().setLocalSelected(true);
    c.model().selectModel(LocalModelChoice::gigaam);
    c.model().startDownload();
    auto& preparation = c.harness().speech->preparations.back();
    preparation.progress(DownloadStatus{186'000'000, 442'000'000, QStringLiteral("Скачиваем модель"), true});
    c.settle(10);
    return window(c);
});

DICTARO_RENDER_SCENE("main-dashboard-no-model", [](RenderContext& c) -> QWidget* {
    c.model().setLocalSelected(true);
    return window(c);
});

DICTARO_RENDER_SCENE("main-dashboard-no-microphone", [](RenderContext& c) -> QWidget* {
    ContentView* view = readyDashboard(c);
    c.harness().system->status = SystemAccess::MicrophoneStatus::denied;
    c.model().refreshPermissions();
    return view;
});

DICTARO_RENDER_SCENE("main-dashboard-preparing", [](RenderContext& c) -> QWidget* {
    c.model().setLocalSelected(true);
    c.model().selectModel(LocalModelChoice::gigaam);
    c.model().startDownload();
    c.harness().speech->preparations.back().progress(
        DownloadStatus{0, 442'000'000, QStringLiteral("Проверяем файлы"), false});
    c.settle(10);
    return window(c);
});

DICTARO_RENDER_SCENE("main-dashboard-long-microphone", [](RenderContext& c) -> QWidget* {
    ContentView* view = readyDashboard(c);
    c.harness().system->inputs = {{QStringLiteral("rear"),
        QStringLiteral("Аналоговый стерео вход встроенного аудиоконтроллера Family 17h HD Audio Controller")}};
    c.model().refreshPermissions();
    c.model().selectInput(QStringLiteral("rear"));
    return view;
});

DICTARO_RENDER_SCENE("main-dashboard-no-accessibility-settings", [](RenderContext& c) -> QWidget* {
    ContentView* view = readyDashboard(c);
    c.harness().system->trusted = false;
    c.harness().system->settingsProgram = false;
    c.model().refreshPermissions();
    c.model().openAccessibilitySettings();
    return view;
});

// The shortcut recorded anew while the window is on screen, as the settings window does it.
DICTARO_RENDER_SCENE("main-dashboard-shortcut-changed", [](RenderContext& c) -> QWidget* {
    ContentView* view = readyDashboard(c);
    QTimer::singleShot(0, view, [&c] {
        const KeyboardShortcut ctrlAltD{XK_d, ModifierFlag::control | ModifierFlag::option};
        c.harness().shortcuts->setShortcut(ShortcutName::dictation, ctrlAltD);
        c.model().setShortcutLabel(StoredShortcuts::displayText(ctrlAltD));
    });
    // The stored shortcut outlives the scene's model; the scenes after this one start from the initial one.
    QObject::connect(view, &QObject::destroyed, [shortcuts = c.harness().shortcuts] { shortcuts->reset(ShortcutName::dictation); });
    return view;
});
