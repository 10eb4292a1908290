/*
 * Builds the settings window's update card and keeps it in step with the update store. The
 * constructor lays out a titled section with the installed version, a check button, a download
 * button, a message line and a fixed note. It wires the buttons to the store's check and download
 * and subscribes update() to four store signals. update() then derives every changing piece from
 * the store alone: the check button from checking, the download button from the available release,
 * and the message and its colour from message and failed.
 */
#include "Support/UpdateSettings.h"

#include "Stores/AppUpdates.h"
#include "Support/DTButton.h"
#include "Support/Palette.h"
#include "Support/Theme.h"
#include "Support/ThemedLabel.h"
#include "Support/RoundedPanel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

// Delegates to the two-argument constructor with the shared store.
UpdateSettings::UpdateSettings(QWidget* parent)
    : UpdateSettings(AppUpdates::shared(), parent)
{
}

UpdateSettings::UpdateSettings(AppUpdates* updates, QWidget* parent)
    : QWidget(parent)
    , m_updates(updates)
{
    QVBoxLayout* rows = RoundedPanel::section(this, 10);
    // The card is the widget the section's layout is installed on; every label and button below is
    // parented to it.
    QWidget* card = rows->parentWidget();

    auto* title = new ThemedLabel(QStringLiteral("Обновления"), 13, QFont::DemiBold, Palette::ink, card);
    title->setWordWrap(true);
    rows->addWidget(title);
    auto* installed = new ThemedLabel(
        QStringLiteral("Установлена версия ") + AppUpdates::installedVersion(), 12, QFont::Normal, Palette::secondary, card);
    installed->setWordWrap(true);
    rows->addWidget(installed);

    auto* buttons = new QHBoxLayout;
    // The windows' own buttons: the check outlined, the download filled in the accent as
    // the card's prominent button.
    m_check = new DTButton(QString(), false, card);
    m_download = new DTButton(QString(), true, card);
    buttons->addWidget(m_check);
    buttons->addWidget(m_download);
    buttons->addStretch();
    rows->addLayout(buttons);
    // Passes false, unlike the menu action's check(true).
    connect(m_check, &QPushButton::clicked, m_updates, [this] { m_updates->check(false); });
    connect(m_download, &QPushButton::clicked, m_updates, &AppUpdates::download);

    m_message = new ThemedLabel(QString(), 13, QFont::Normal, Palette::ink, card);
    m_message->setWordWrap(true);
    rows->addWidget(m_message);
    auto* note = new ThemedLabel(QStringLiteral("Новая версия скачивается через браузер. Установка — вручную: распакуйте "
                                                "архив и замените им установленную программу."),
        12, QFont::Normal, Palette::secondary, card);
    note->setWordWrap(true);
    rows->addWidget(note);

    // Any of these four signals reruns the whole of update(), so update() reads every value afresh
    // each time rather than tracking what changed.
    for (auto signal : {&AppUpdates::checkingChanged, &AppUpdates::availableChanged, &AppUpdates::messageChanged,
             &AppUpdates::failedChanged})
        connect(m_updates, signal, this, &UpdateSettings::update);
    update();
}

void UpdateSettings::update()
{
    const bool checking = m_updates->checking();
    m_check->setText(checking ? QStringLiteral("Проверяем…") : QStringLiteral("Проверить обновления"));
    m_check->setAccessibleName(m_check->text());
    m_check->setEnabled(!checking);
    const auto& release = m_updates->available();
    // With no release the button is hidden and its text is left as it was; the text and accessible
    // name are only rewritten when a release exists.
    m_download->setVisible(release.has_value());
    if (release) {
        m_download->setText(QStringLiteral("Скачать версию ") + release->version);
        m_download->setAccessibleName(m_download->text());
    }
    m_message->setText(m_updates->message());
    // An empty message hides the label, so the hidden label takes no room in the column.
    m_message->setVisible(!m_updates->message().isEmpty());
    // The colour follows failed on every update, so a later message that is not a failure returns
    // to the ink colour.
    m_message->setColor(m_updates->failed() ? Theme::red : Palette::ink);
}
