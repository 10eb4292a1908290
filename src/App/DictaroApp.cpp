#include "App/DictaroApp.h"

#include "App/AppLog.h"
#include "App/LiveDesktop.h"
#include "App/TrayMenu.h"
#include "Services/AppSettings.h"
#include "Base/Log.h"
#include "Base/TestHost.h"
#include "Platform/Defaults.h"
#include "Platform/Pasteboard.h"
#include "Platform/WindowActivation.h"
#include "Stores/AppModel.h"
#include "Stores/AppUpdates.h"
#include "Stores/LaunchState.h"
#include "Stores/LoginStartup.h"
#include "Support/AlertTitle.h"
#include "Support/KeyboardAccess.h"
#include "Support/Palette.h"
#include "Support/RecordingPanel.h"
#include "Support/ScreenFit.h"
#include "Support/Theme.h"
#include "Views/ContentView.h"
#include "Views/PreferencesView.h"
#include "Views/WindowIdentity.h"

#include <QAction>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QUuid>
#include <QVBoxLayout>
#include <QWindow>

DictaroApp::DictaroApp(Options options, QObject* parent)
    : QObject(parent)
    , m_options(options)
{
    LaunchState::instance()->setBackgroundLogin(options.loginItem);
    KeyboardAccess::install();
    createModel();
}

DictaroApp::~DictaroApp()
{
    // Everything that observes the model goes before it.
    delete m_tray;
    delete m_main;
    delete m_settings;
    delete m_updateAlert;
}

void DictaroApp::createModel()
{
    const bool testHost = isTestHost();
    auto defaults = testHost ? Defaults::suite(QStringLiteral("DictaroTestHost.")
                        + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper())
                             : Defaults::standard();
    auto services = LiveDesktop::services();
    services.panel = std::make_unique<RecordingPanel>();
    m_model = std::make_unique<AppModel>(defaults, /*usePanel=*/!testHost, Pasteboard::general(),
        /*discoverInstalledModels=*/true, std::move(services));
    auto* log = new AppLog(m_model.get(), this);
    // The way out of every road (tray, Ctrl+Q, a signal, the session ending) passes here:
    // it cancels a download and a dictation and deletes a pending recording.
    connect(qApp, &QCoreApplication::aboutToQuit, m_model.get(), [this] {
        qCInfo(lcApp) << "quitting";
        m_model->shutdown();
    });
    // A session manager ending the session may take the X connection away before the event
    // loop returns; what must not outlive the process goes now.
    connect(qApp, &QGuiApplication::commitDataRequest, m_model.get(), [this] {
        qCInfo(lcApp) << "the session is ending";
        m_model->shutdown();
    });
    if (!testHost) {
        m_model->registerShortcuts();
        log->reportShortcuts();
    }
    applyAppearance();
    connect(m_model.get(), &AppModel::appearanceChanged, this, &DictaroApp::applyAppearance);
    // A shortcut pressed with every window closed must never do nothing visible.
    connect(m_model.get(), &AppModel::attentionNeeded, this, &DictaroApp::showMainWithoutFocus);
    AppUpdates::shared()->setPresenter(
        [this](AppUpdates& updates, std::function<void()> closed) { presentUpdateResult(updates, std::move(closed)); });
}

void DictaroApp::launch()
{
    LoginStartup::shared()->enableDefaultOnce();
    m_tray = new TrayMenu(m_model.get(), AppUpdates::shared(), this);
    connect(m_tray, &TrayMenu::openMainRequested, this, &DictaroApp::openMain);
    connect(m_tray, &TrayMenu::settingsRequested, this, &DictaroApp::openSettings);
    connect(m_tray, &TrayMenu::quitRequested, this, &DictaroApp::quit);
    m_tray->show();
    qCInfo(lcApp) << "tray icon requested"
                  << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - m_options.started).count()
                  << "ms after the process started";
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive && m_settings)
            m_model->refreshPermissions();
    });
    if (LaunchState::instance()->backgroundLogin()) {
        // Waits for the shortcut with the tray icon only. On a desktop without a tray a
        // launch from the application menu hands over to this process and opens the window.
        qCInfo(lcApp) << "started at login: no window until the user opens Dictaro";
        if (m_main)
            m_main->hide();
    } else {
        qCInfo(lcApp) << "started";
        openMain();
    }
}

namespace {

// The QWindow property that Qt's X11 layer reads for Qt::WA_ShowWithoutActivating.
const char* const showWithoutActivating = "_q_showWithoutActivating";

// Shows a window to the user wherever it is: hidden, behind others or minimized. show() alone
// leaves a minimized window minimized, and Qt's own activation of it waits for a map that
// never comes; the window manager restores and activates it when asked directly.
void bringForward(QWidget* window)
{
    window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->show();
    window->raise();
    window->activateWindow();
    WindowActivation::request(window->winId());
}

} // namespace

void DictaroApp::reopen()
{
    LaunchState::instance()->setBackgroundLogin(false);
    bringForward(ensureMain());
}

void DictaroApp::openMain()
{
    reopen();
}

void DictaroApp::showMainWithoutFocus()
{
    // Shown after a start at login, the window stays shown from now on.
    LaunchState::instance()->setBackgroundLogin(false);
    QWidget* window = ensureMain();
    // Qt may still call a window active that was minimized while it had the focus.
    if (window->isActiveWindow() && window->isVisible() && !window->isMinimized())
        return;
    // The user is in another application, most likely in the field they meant to dictate
    // into: the keys they press next must go there, and so must their next dictation's text,
    // which a dictation started in one of our own windows could not paste. Qt's X11 layer
    // maps a window so marked with a user time of 0, which window managers take as "do not
    // focus"; Qt marks it only when the window is first created, so it is marked here.
    window->winId();
    QWindow* handle = window->windowHandle();
    handle->setProperty(showWithoutActivating, true);
    if (window->isMinimized()) {
        // Window managers give the focus to a window restored from being minimized, and Qt
        // maps its X window again the moment it learns that the window is no longer
        // minimized. Withdrawn, and shown again as a new X window, it comes without the focus.
        const QPoint place = window->pos();
        window->hide();
        handle->destroy();
        const Qt::WindowStates state = window->windowState() & ~(Qt::WindowMinimized | Qt::WindowActive);
        window->overrideWindowState(state);
        handle->setWindowStates(state);
        // Where it was, not where the window manager would place a new window.
        window->move(place);
    }
    window->show();
    window->raise();
    handle->setProperty(showWithoutActivating, QVariant());
}

void DictaroApp::openSettings()
{
    bringForward(ensureSettings());
    m_model->registerShortcuts();
}

void DictaroApp::quit()
{
    QCoreApplication::quit();
}

QWidget* DictaroApp::ensureMain()
{
    if (m_main)
        return m_main;
    // The view is the window: it tags it ("main", "Диктаро") and keeps its own size. A first
    // start shows its first-run page and fetches nothing until the user chooses a model.
    auto* content = new ContentView(m_model.get());
    // Tagged before it first shows, like the settings window.
    if (auto* identity = content->findChild<WindowIdentity*>(QString(), Qt::FindDirectChildrenOnly))
        identity->configure();
    connect(content, &ContentView::openSettings, this, &DictaroApp::openSettings);
    m_main = content;
    addCommands(m_main);
    return m_main;
}

QWidget* DictaroApp::ensureSettings()
{
    if (m_settings)
        return m_settings;
    m_settings = new QWidget;
    // Each opening is a new window with its own view state: nothing typed in the last one
    // (a dictionary draft, a sheet left open) comes back with it.
    m_settings->setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(m_settings);
    layout->setContentsMargins(26, 26, 26, 26);
    auto* content = new PreferencesView(m_model.get(), m_settings);
    layout->addWidget(content);
    // Tagged before it first shows, so the window manager never sees it untitled.
    (new WindowIdentity(QStringLiteral("settings"), QStringLiteral("Настройки — Диктаро"), content))->configure();
    ScreenFit::install(m_settings, QSize(760, 660), ScreenFit::Page::shrinks);
    addCommands(m_settings);
    return m_settings;
}

void DictaroApp::addCommands(QWidget* window)
{
    auto add = [window](const QString& text, const QString& keys, auto slot) {
        auto* action = new QAction(text, window);
        action->setShortcut(QKeySequence(keys));
        action->setShortcutContext(Qt::WindowShortcut);
        window->addAction(action);
        connect(action, &QAction::triggered, window, slot);
    };
    add(QStringLiteral("Настройки…"), QStringLiteral("Ctrl+,"), [this] { openSettings(); });
    // Command-period, the old cancel key, becomes Ctrl+period here.
    add(QStringLiteral("Отменить диктовку"), QStringLiteral("Ctrl+."), [this] { m_model->cancelDictation(); });
    add(QStringLiteral("Завершить Диктаро"), QStringLiteral("Ctrl+Q"), [this] { quit(); });
    // As the title bar's close button does: the main window goes to the tray, the settings
    // window away.
    add(QStringLiteral("Закрыть окно"), QStringLiteral("Ctrl+W"), [window] { window->close(); });
}

void DictaroApp::applyAppearance()
{
    // The theme repaints every open window at once.
    Theme::setDark(AppSettings::isDarkAppearance(m_model->appearance()));
}

void DictaroApp::presentUpdateResult(AppUpdates& updates, std::function<void()> closed)
{
    // The check starts from the tray, which has no window to be modal to; an alert modal to
    // the whole application would lock the tray menu, and with it the way to quit.
    auto* alert = new QMessageBox;
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setWindowModality(Qt::NonModal);
    const auto& release = updates.available();
    if (release) {
        alert->setText(QStringLiteral("Доступна версия ") + release->version);
        alert->setInformativeText(QStringLiteral("Скачайте новую версию, распакуйте архив и замените им "
                                                 "установленную программу. Перед заменой закройте «Диктаро»."));
    } else {
        alert->setText(updates.failed() ? QStringLiteral("Проверка не удалась") : QStringLiteral("Обновлений нет"));
        alert->setInformativeText(updates.message());
    }
    // Titled like the alert itself, as the window list and the title bar show it.
    alert->setWindowTitle(alert->text());
    QPushButton* download = nullptr;
    if (release) {
        download = alert->addButton(QStringLiteral("Скачать новую версию"), QMessageBox::AcceptRole);
        alert->addButton(QStringLiteral("Позже"), QMessageBox::RejectRole);
        alert->setDefaultButton(download);
    } else {
        alert->setDefaultButton(alert->addButton(QStringLiteral("Закрыть"), QMessageBox::AcceptRole));
    }
    AlertTitle::fit(alert);
    connect(alert, &QDialog::finished, &updates, [alert, download, &updates, closed] {
        if (download && alert->clickedButton() == download)
            updates.download();
        closed();
    });
    m_updateAlert = alert;
    bringForward(alert);
}
