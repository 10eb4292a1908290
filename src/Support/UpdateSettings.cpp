#include "Support/UpdateSettings.h"

#include "Stores/AppUpdates.h"
#include "Support/Card.h"
#include "Support/Palette.h"
#include "Support/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QLabel* text(const QString& content, qreal size, QFont::Weight weight, QWidget* parent)
{
    auto* label = new QLabel(content, parent);
    label->setFont(Theme::font(size, weight));
    label->setWordWrap(true);
    return label;
}

void setColour(QWidget* widget, const QColor& colour)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    widget->setPalette(palette);
}

} // namespace

UpdateSettings::UpdateSettings(QWidget* parent)
    : UpdateSettings(AppUpdates::shared(), parent)
{
}

UpdateSettings::UpdateSettings(AppUpdates* updates, QWidget* parent)
    : QWidget(parent)
    , m_updates(updates)
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* card = new Card(false, this);
    outer->addWidget(card);
    QVBoxLayout* rows = card->contentLayout();
    rows->setContentsMargins(16, 16, 16, 16);
    rows->setSpacing(10);

    rows->addWidget(text(QStringLiteral("Обновления"), 13, QFont::DemiBold, card));
    QLabel* installed = text(QStringLiteral("Установлена версия ") + AppUpdates::installedVersion(), 12, QFont::Normal, card);
    rows->addWidget(installed);

    auto* buttons = new QHBoxLayout;
    m_check = new QPushButton(card);
    m_download = new QPushButton(card);
    // The prominent button of the card.
    m_download->setDefault(true);
    buttons->addWidget(m_check);
    buttons->addWidget(m_download);
    buttons->addStretch();
    rows->addLayout(buttons);
    connect(m_check, &QPushButton::clicked, m_updates, [this] { m_updates->check(false); });
    connect(m_download, &QPushButton::clicked, m_updates, &AppUpdates::download);

    m_message = text(QString(), 13, QFont::Normal, card);
    rows->addWidget(m_message);
    QLabel* note = text(QStringLiteral("Новая версия скачивается через браузер. Установка — вручную: распакуйте "
                                       "архив и замените им установленную программу."),
        12, QFont::Normal, card);
    rows->addWidget(note);

    auto paint = [this, installed, note] {
        setColour(installed, Palette::secondary());
        setColour(note, Palette::secondary());
        update();
    };
    connect(&Theme::instance(), &Theme::appearanceChanged, this, paint);
    for (auto signal : {&AppUpdates::checkingChanged, &AppUpdates::availableChanged, &AppUpdates::messageChanged,
             &AppUpdates::failedChanged})
        connect(m_updates, signal, this, &UpdateSettings::update);
    paint();
}

void UpdateSettings::update()
{
    const bool checking = m_updates->checking();
    m_check->setText(checking ? QStringLiteral("Проверяем…") : QStringLiteral("Проверить обновления"));
    m_check->setAccessibleName(m_check->text());
    m_check->setEnabled(!checking);
    const auto& release = m_updates->available();
    m_download->setVisible(release.has_value());
    if (release) {
        m_download->setText(QStringLiteral("Скачать версию ") + release->version);
        m_download->setAccessibleName(m_download->text());
    }
    m_message->setText(m_updates->message());
    m_message->setVisible(!m_updates->message().isEmpty());
    setColour(m_message, m_updates->failed() ? Theme::red() : Palette::ink());
}
