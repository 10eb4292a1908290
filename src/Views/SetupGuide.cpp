/*
 * Shows the first-run checklist: a title, three badges for model, microphone and text insertion,
 * the current step's instructions, a step button and fallback hints. refresh rebuilds every
 * visible part from the model's flags through the SetupGuideRules functions. It runs on each
 * relevant model signal and on palette changes, and nothing is cached between runs. The step
 * button dispatches on the same step number: it routes to the models tab, or asks the model for
 * the microphone or for accessibility. A link shows the running executable in the file manager
 * over D-Bus, and opens its folder instead when that call fails.
 */
#include "Views/SetupGuide.h"

#include "Stores/AppModel.h"
#include "Support/DTButton.h"
#include "Support/LinkButton.h"
#include "Support/Palette.h"
#include "Support/Theme.h"
#include "Support/ThemedLabel.h"
#include "Views/SetupGuideRules.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// Indexed 0 to 2 in the same order as badgeDone's cases.
const char* const badgeTexts[] = {"1. Модель", "2. Микрофон", "3. Вставка"};

} // namespace

SetupGuide::SetupGuide(AppModel* model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
{
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(12);

    m_title = new QLabel(this);
    m_title->setFont(Theme::font(20, QFont::DemiBold));
    stack->addWidget(m_title);

    auto* checklist = new QHBoxLayout;
    checklist->setSpacing(16);
    // Three badges, matching the arrays of three in the header and badgeTexts.
    for (int i = 0; i < 3; ++i) {
        auto* badge = new QWidget(this);
        auto* row = new QHBoxLayout(badge);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(4);
        m_badgeIcons[i] = new QLabel(badge);
        row->addWidget(m_badgeIcons[i]);
        m_badges[i] = new QLabel(QString::fromUtf8(badgeTexts[i]), badge);
        m_badges[i]->setFont(Theme::font(12));
        row->addWidget(m_badges[i]);
        m_badgeRows[i] = badge;
        checklist->addWidget(badge);
    }
    checklist->addStretch(1);
    stack->addLayout(checklist);

    m_instructions = new QLabel(this);
    m_instructions->setFont(Theme::font(13));
    m_instructions->setWordWrap(true);
    // Plain text, so a shortcut label inside the instructions is never read as markup.
    m_instructions->setTextFormat(Qt::PlainText);
    m_instructions->setTextInteractionFlags(Qt::TextSelectableByMouse);
    stack->addWidget(m_instructions);

    // Created untitled; refresh sets the title for the current step.
    m_stepButton = new DTButton(QString(), true, this);
    m_stepButton->setMinimumHeight(34);
    connect(m_stepButton, &QPushButton::clicked, this, &SetupGuide::nextAction);
    stack->addWidget(m_stepButton, 0, Qt::AlignLeft);

    // The step button and the permissions tab's cards ask for the sound and the accessibility
    // settings; where no settings program opens them, the guide says what to do instead.
    m_microphoneSettingsMissing = new ThemedLabel(QString(), 12, QFont::Normal, Palette::ink, this);
    m_microphoneSettingsMissing->setWordWrap(true);
    m_microphoneSettingsMissing->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    stack->addWidget(m_microphoneSettingsMissing);
    m_settingsMissing = new ThemedLabel(QString(), 12, QFont::Normal, Palette::ink, this);
    m_settingsMissing->setWordWrap(true);
    m_settingsMissing->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    stack->addWidget(m_settingsMissing);

    m_note = new ThemedLabel(QStringLiteral("Автовставка необязательна: без этого доступа можно диктовать и копировать "
                                            "результат вручную."),
        12, QFont::Normal, Palette::secondary, this);
    m_note->setWordWrap(true);
    stack->addWidget(m_note);
    m_showCopy = new LinkButton(QStringLiteral("Показать эту копию приложения в файловом менеджере"), 13, this);
    m_showCopy->setAccessibleName(m_showCopy->text());
    connect(m_showCopy, &QPushButton::clicked, this, &SetupGuide::showRunningCopy);
    stack->addWidget(m_showCopy, 0, Qt::AlignLeft);

    auto* again = new LinkButton(QStringLiteral("Проверить разрешения снова"), 13, this);
    again->setAccessibleName(again->text());
    connect(again, &QPushButton::clicked, this, &SetupGuide::refreshPermissions);
    stack->addWidget(again, 0, Qt::AlignLeft);
    // A short step keeps to the top of a taller host.
    stack->addStretch(1);

    // Each of these changes an input of the step, the instructions or the two hints.
    for (auto signal : {&AppModel::installedChanged, &AppModel::microphoneChanged, &AppModel::accessibilityChanged,
             &AppModel::modeChanged, &AppModel::shortcutLabelChanged, &AppModel::accessibilitySettingsMissingChanged,
             &AppModel::microphoneSettingsMissingChanged})
        connect(model, signal, this, &SetupGuide::refresh);
    refresh();
}

int SetupGuide::step() const
{
    // Reads m_model without a null check; refresh checks it before calling.
    return setupStep(m_model->installed(), m_model->microphone(), m_model->accessibility());
}

QString SetupGuide::instructions() const
{
    return setupInstructions(step(), m_model->mode(), m_model->shortcutLabel());
}

bool SetupGuide::badgeDone(int index) const
{
    switch (index) {
    case 0: return m_model->installed();
    case 1: return m_model->microphone();
    // Index 2, and any other index, maps to accessibility.
    default: return m_model->accessibility();
    }
}

void SetupGuide::changeEvent(QEvent* event)
{
    // The checklist's marks are tinted for the appearance in force (the last link is made
    // last: before it, the guide is still being put together).
    if (event->type() == QEvent::PaletteChange && m_showCopy)
        refresh();
    QWidget::changeEvent(event);
}

void SetupGuide::refresh()
{
    if (!m_model)
        return;
    // The step is computed once and drives the title, the button and the visibility of each part
    // below.
    const int current = step();
    m_title->setText(setupTitle(current));
    for (int i = 0; i < 3; ++i) {
        const bool done = badgeDone(i);
        // Example: installed with no microphone gives a green check on badge 0, grey circles on
        // badges 1 and 2, and step 2.
        const QColor color = done ? Theme::green() : Palette::secondary();
        m_badgeIcons[i]->setPixmap(
            Theme::symbol(done ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("circle"), color, 13));
        QPalette palette = m_badges[i]->palette();
        palette.setColor(QPalette::WindowText, color);
        m_badges[i]->setPalette(palette);
        // The screen reader hears the badge text, with a done suffix once that step is complete.
        m_badgeRows[i]->setAccessibleName(m_badges[i]->text() + (done ? QStringLiteral(": готово") : QString()));
    }
    m_instructions->setText(instructions());
    m_stepButton->setText(setupButtonTitle(current));
    // Step 4 has no action, and its button title is empty.
    m_stepButton->setVisible(current < 4);
    m_microphoneSettingsMissing->setText(microphoneSettingsMissingText(m_model->microphone()));
    // The text is always updated; whether it shows depends only on the model's flag.
    m_microphoneSettingsMissing->setVisible(m_model->microphoneSettingsMissing());
    m_settingsMissing->setText(accessibilitySettingsMissingText(m_model->accessibility()));
    m_settingsMissing->setVisible(m_model->accessibilitySettingsMissing());
    // The note and the link to the running copy belong to the insertion step only.
    m_note->setVisible(current == 3);
    m_showCopy->setVisible(current == 3);
}

void SetupGuide::nextAction()
{
    switch (step()) {
    case 1:
        // The tab is set before the signal, so settings open on the models tab; PreferencesView
        // follows the model's settingsTab.
        m_model->setSettingsTab(QStringLiteral("Модели"));
        emit openSettings();
        break;
    case 2:
        m_model->requestMicrophone();
        break;
    case 3:
        m_model->requestAccessibility();
        break;
    // Step 4, and any other value, does nothing.
    default:
        break;
    }
}

void SetupGuide::refreshPermissions()
{
    m_model->refreshPermissions();
}

void SetupGuide::showRunningCopy()
{
    const QString executable = QFileInfo(QCoreApplication::applicationFilePath()).absoluteFilePath();
    // The file managers of the common desktops answer this interface and select the file.
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.FileManager1"),
        QStringLiteral("/org/freedesktop/FileManager1"), QStringLiteral("org.freedesktop.FileManager1"),
        QStringLiteral("ShowItems"));
    // ShowItems takes a list of file URIs and a startup id, which is left empty here.
    call << QStringList{QUrl::fromLocalFile(executable).toString()} << QString();
    // Blocks for up to 3000 ms waiting for the reply.
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 3000);
    // Any reply that is not an error counts as success; a missing service or a timeout comes back
    // as an error.
    if (reply.type() != QDBusMessage::ErrorMessage)
        return;
    // The fallback opens the containing folder, without selecting the file.
    QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(executable).absolutePath()));
}
