/*
 * A settings card that binds a switch to the shared login-start store: toggling writes through
 * setEnabled, while the store's signals call update() to mirror its status and error back. The
 * store is refreshed each time the card is shown and whenever the application becomes active, so
 * changes made elsewhere reach the switch.
 */
#include "Support/LoginStartupSettings.h"

#include "Stores/LoginStartup.h"
#include "Support/Palette.h"
#include "Support/Theme.h"
#include "Support/ThemedLabel.h"
#include "Support/RoundedPanel.h"
#include "Support/ToggleSwitch.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QVBoxLayout>

LoginStartupSettings::LoginStartupSettings(QWidget* parent)
    : LoginStartupSettings(LoginStartup::shared(), parent)
{
}

LoginStartupSettings::LoginStartupSettings(LoginStartup* startup, QWidget* parent)
    : QWidget(parent)
    , m_startup(startup)
{
    // The section helper returns the card's layout; its parent widget is the card that every row
    // is placed in.
    QVBoxLayout* rows = RoundedPanel::section(this, 8);
    QWidget* card = rows->parentWidget();

    auto* line = new QHBoxLayout;
    const QString title = QStringLiteral("Запускать при входе в систему");
    line->addWidget(new ThemedLabel(title, 13, QFont::Normal, &Palette::ink, card), 1);
    m_toggle = new ToggleSwitch(card);
    m_toggle->setAccessibleName(title);
    line->addWidget(m_toggle, 0, Qt::AlignVCenter);
    rows->addLayout(line);
    // Toggled, not clicked: the keyboard and assistive technology change a switch without
    // a click. The card's own updates from the status are no user's choice (update()).
    connect(m_toggle, &QAbstractButton::toggled, this, [this](bool on) { m_startup->setEnabled(on); });

    auto* note = new ThemedLabel(
        QStringLiteral("Запускается в фоне и ждёт горячую клавишу. Микрофон включается только во время диктовки."), 12,
        QFont::Normal, Palette::secondary, card);
    note->setWordWrap(true);
    rows->addWidget(note);

    m_error = new ThemedLabel(QString(), 12, QFont::Normal, Theme::red, card);
    m_error->setWordWrap(true);
    rows->addWidget(m_error);

    connect(m_startup, &LoginStartup::statusChanged, this, &LoginStartupSettings::update);
    connect(m_startup, &LoginStartup::errorMessageChanged, this, &LoginStartupSettings::update);
    // A change made in the desktop's own autostart settings shows when the user comes back.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive)
            m_startup->refresh();
    });
    update();
}

bool LoginStartupSettings::switchOn(int status)
{
    // Every other status leaves the switch off.
    return status == static_cast<int>(LoginStartup::Status::enabled);
}

void LoginStartupSettings::showEvent(QShowEvent* event)
{
    m_startup->refresh();
    QWidget::showEvent(event);
}

// This private update() hides QWidget::update; it re-reads the store rather than scheduling a
// repaint.
void LoginStartupSettings::update()
{
    {
        // Blocking toggled signals stops this mirrored state from being written back to the store
        // as if the user had chosen it.
        const QSignalBlocker quiet(m_toggle);
        m_toggle->setChecked(switchOn(static_cast<int>(m_startup->status())));
    }
    m_error->setText(m_startup->errorMessage());
    // The error line takes no room while the store reports no message.
    m_error->setVisible(!m_startup->errorMessage().isEmpty());
}
