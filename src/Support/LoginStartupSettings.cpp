#include "Support/LoginStartupSettings.h"

#include "Stores/LoginStartup.h"
#include "Support/Card.h"
#include "Support/Palette.h"
#include "Support/Theme.h"

#include <QCheckBox>
#include <QGuiApplication>
#include <QLabel>
#include <QVBoxLayout>

LoginStartupSettings::LoginStartupSettings(QWidget* parent)
    : LoginStartupSettings(LoginStartup::shared(), parent)
{
}

LoginStartupSettings::LoginStartupSettings(LoginStartup* startup, QWidget* parent)
    : QWidget(parent)
    , m_startup(startup)
{
    Card* card = Card::filling(this, 8);
    QVBoxLayout* rows = card->contentLayout();

    m_toggle = new QCheckBox(QStringLiteral("Запускать при входе в систему"), card);
    m_toggle->setAccessibleName(m_toggle->text());
    rows->addWidget(m_toggle);
    connect(m_toggle, &QCheckBox::clicked, this, [this](bool on) { m_startup->setEnabled(on); });

    QLabel* note = Theme::label(
        QStringLiteral("Запускается в фоне и ждёт горячую клавишу. Микрофон включается только во время диктовки."), 12, QFont::Normal, card);
    Theme::setTextColour(note, Palette::secondary());
    rows->addWidget(note);

    m_error = Theme::label(QString(), 12, QFont::Normal, card);
    Theme::setTextColour(m_error, Theme::red());
    rows->addWidget(m_error);

    connect(m_startup, &LoginStartup::statusChanged, this, &LoginStartupSettings::update);
    connect(m_startup, &LoginStartup::errorMessageChanged, this, &LoginStartupSettings::update);
    // A change made in the desktop's own autostart settings shows when the user comes back.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive)
            m_startup->refresh();
    });
    connect(&Theme::instance(), &Theme::appearanceChanged, this, [this, note] {
        Theme::setTextColour(note, Palette::secondary());
        Theme::setTextColour(m_error, Theme::red());
    });
    update();
}

bool LoginStartupSettings::switchOn(int status)
{
    return status == static_cast<int>(LoginStartup::Status::enabled);
}

void LoginStartupSettings::showEvent(QShowEvent* event)
{
    m_startup->refresh();
    QWidget::showEvent(event);
}

void LoginStartupSettings::update()
{
    m_toggle->setChecked(switchOn(static_cast<int>(m_startup->status())));
    m_error->setText(m_startup->errorMessage());
    m_error->setVisible(!m_startup->errorMessage().isEmpty());
}
