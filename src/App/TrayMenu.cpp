#include "App/TrayMenu.h"

#include "Base/Log.h"
#include "Stores/AppUpdates.h"
#include "Support/Theme.h"
#include "Support/TrayGlyph.h"
#include "Support/UpdateCheckButton.h"

#include <QAction>
#include <QMenu>
#include <QSystemTrayIcon>

DictationItem dictationItem(bool localSelected, DictationPhase phase, bool canDictate)
{
    const bool recording = phase == DictationPhase::recording;
    return DictationItem{localSelected, canDictate && phase != DictationPhase::processing,
        recording ? QStringLiteral("Остановить запись") : QStringLiteral("Начать диктовку")};
}

TrayMenu::TrayMenu(AppModel* model, AppUpdates* updates, QObject* parent)
    : QObject(parent)
    , m_model(model)
    , m_updates(updates)
    , m_menu(new QMenu)
    , m_icon(new QSystemTrayIcon(this))
{
    m_menu->setAccessibleName(QStringLiteral("Диктаро"));
    QAction* heading = m_menu->addAction(QStringLiteral("Диктаро · На вашем компьютере"));
    heading->setEnabled(false);
    m_menu->addSeparator();
    connect(m_menu->addAction(QStringLiteral("Открыть Диктаро")), &QAction::triggered, this,
        &TrayMenu::openMainRequested);
    QAction* settings = m_menu->addAction(QStringLiteral("Настройки…"));
    // Shown next to the item; the windows hold the working shortcut.
    settings->setShortcut(QKeySequence(QStringLiteral("Ctrl+,")));
    connect(settings, &QAction::triggered, this, &TrayMenu::settingsRequested);
    m_menu->addAction(new UpdateCheckButton(m_updates, m_menu));
    m_dictation = m_menu->addAction(QString());
    connect(m_dictation, &QAction::triggered, m_model, [this] {
        if (m_model->phase() == DictationPhase::recording)
            m_model->stopDictation();
        else
            m_model->startDictation();
    });
    // Linux desktops have no application menu bar that could hold it.
    connect(m_menu->addAction(QStringLiteral("Отменить диктовку")), &QAction::triggered, m_model,
        &AppModel::cancelDictation);
    m_menu->addSeparator();
    QAction* quit = m_menu->addAction(QStringLiteral("Завершить Диктаро"));
    quit->setShortcut(QKeySequence(QStringLiteral("Ctrl+Q")));
    connect(quit, &QAction::triggered, this, &TrayMenu::quitRequested);

    for (auto signal : {&AppModel::phaseChanged, &AppModel::localSelectedChanged, &AppModel::installedChanged,
             &AppModel::microphoneChanged, &AppModel::downloadingChanged, &AppModel::finishingChanged})
        connect(m_model, signal, this, &TrayMenu::updateDictationItem);
    // An item pressed by a screen reader's action acts with the menu still open and holding the
    // keyboard and pointer; it closes, as it does for a click.
    connect(m_menu, &QMenu::triggered, m_menu, &QMenu::hide);
    connect(m_menu, &QMenu::aboutToShow, this, &TrayMenu::updateDictationItem);
    connect(m_menu, &QMenu::aboutToShow, m_model, &AppModel::menuOpened);
    // A chosen item is triggered right after the menu hides: the model learns of the close
    // once the item has acted.
    connect(m_menu, &QMenu::aboutToHide, m_model, &AppModel::menuClosed, Qt::QueuedConnection);
    updateDictationItem();

    m_icon->setIcon(TrayGlyph::icon());
    connect(&Theme::instance(), &Theme::appearanceChanged, m_icon, [this] { m_icon->setIcon(TrayGlyph::icon()); });
    m_icon->setToolTip(QStringLiteral("Диктаро"));
    m_icon->setContextMenu(m_menu);
    connect(m_icon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // A left click opens the window, as tray icons do on Linux desktops.
        if (reason == QSystemTrayIcon::Trigger)
            emit openMainRequested();
    });
}

TrayMenu::~TrayMenu()
{
    delete m_menu;
}

void TrayMenu::show()
{
    m_icon->show();
    qCInfo(lcApp) << (QSystemTrayIcon::isSystemTrayAvailable() ? "tray icon shown"
                                                               : "the desktop has no tray (yet); the icon appears when one starts");
}

bool TrayMenu::isVisible() const
{
    return m_icon->isVisible();
}

void TrayMenu::updateDictationItem()
{
    const DictationItem item = dictationItem(m_model->localSelected(), m_model->phase(), m_model->canDictate());
    m_dictation->setVisible(item.visible);
    m_dictation->setEnabled(item.enabled);
    m_dictation->setText(item.text);
}
