/*
 * Builds the main window's dashboard page and keeps it in step with the app model. A hero, a
 * dictation card, a last-text card and a footer are stacked in one column. Groups of model signals
 * drive three refresh methods: refreshDictation for the status, microphone, primary button and
 * state row, refreshShortcut for the key badges, and refreshLastText for the result card. Free
 * functions such as statusText, primaryAction and stateRow turn a DictationFlags snapshot of the
 * model into what is shown. Actions go to the model or leave the page through the openSettings,
 * showSetupHelp and showShortcut signals.
 */
#include "Views/Dashboard.h"

#include "Services/AudioInputs.h"
#include "Stores/AppModel.h"
#include "Support/Card.h"
#include "Support/Contrast.h"
#include "Support/DTButton.h"
#include "Support/FlatButton.h"
#include "Support/Hero.h"
#include "Support/LinkButton.h"
#include "Support/MenuButton.h"
#include "Support/MicrophoneMeter.h"
#include "Support/Palette.h"
#include "Support/ShortcutBadge.h"
#include "Support/StatusDot.h"
#include "Support/SymbolButton.h"
#include "Support/Theme.h"
#include "Support/ThemedLabel.h"
#include "Views/DashboardRules.h"
#include "Views/MicrophoneField.h"
#include "Views/SetupGuideRules.h"
#include "Views/ModelProgress.h"

#include <QEvent>
#include <QResizeEvent>
#include <QHBoxLayout>
#include <QActionGroup>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Turns the rules' status colour into a palette colour; secondary, and any value the switch does
// not return for, end at the secondary colour.
QColor colorOf(StatusColor color)
{
    switch (color) {
    case StatusColor::ochre: return Palette::ochre();
    case StatusColor::green: return Theme::green();
    case StatusColor::secondary: break;
    }
    return Palette::secondary();
}

// The rows' links, named by their titles as a screen reader reads them.
LinkButton* link(const QString& text, QWidget* parent)
{
    auto* button = new LinkButton(text, 13, parent);
    button->setAccessibleName(text);
    return button;
}

} // namespace

Dashboard::Dashboard(AppModel* model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
{
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(18, 12, 18, 12);
    page->setSpacing(14);
    page->addWidget(makeHero());
    page->addWidget(makeDictationCard());
    page->addWidget(makeLastTextCard());
    page->addWidget(makeFooter());
    page->addStretch(1);
    // Caps the page at 780 pixels wide however wide the window is.
    setMaximumWidth(780);

    // Any of these fifteen signals reruns refreshDictation in full.
    const auto dictation = {&AppModel::phaseChanged, &AppModel::installedChanged, &AppModel::downloadingChanged,
        &AppModel::preparingChanged, &AppModel::finishingChanged, &AppModel::microphoneChanged,
        &AppModel::accessibilityChanged, &AppModel::progressChanged, &AppModel::downloadStageChanged,
        &AppModel::inputUIDChanged, &AppModel::audioInputsChanged, &AppModel::selectedModelChanged,
        &AppModel::canCancelDownloadChanged, &AppModel::accessibilitySettingsMissingChanged,
        &AppModel::microphoneSettingsMissingChanged};
    for (auto signal : dictation)
        connect(model, signal, this, &Dashboard::refreshDictation);
    // A new start time updates the clock at once; the timer covers the ticks in between.
    connect(model, &AppModel::recordingStartedChanged, this, &Dashboard::refreshClock);
    connect(model, &AppModel::shortcutLabelChanged, this, &Dashboard::refreshShortcut);
    for (auto signal : {&AppModel::lastResultChanged, &AppModel::insertionStatusChanged, &AppModel::localErrorChanged})
        connect(model, signal, this, &Dashboard::refreshLastText);
    // Initial fill, because the model's signals only report later changes.
    refreshDictation();
    refreshShortcut();
    refreshLastText();
}

QWidget* Dashboard::makeHero()
{
    return new Hero(QStringLiteral("Из голоса —\nв текст."), QStringLiteral("Диктуйте письма, заметки и сообщения."), this);
}

QWidget* Dashboard::makeDictationCard()
{
    auto* card = new Card(false, this);
    QVBoxLayout* content = card->contentLayout();
    content->setSpacing(13);

    auto* statusRow = new QHBoxLayout;
    statusRow->setSpacing(8);
    statusRow->addWidget(new ThemedLabel(QStringLiteral("Диктовка"), 20, QFont::DemiBold, Palette::ink, card));
    statusRow->addStretch(1);
    m_statusDot = new StatusDot(card);
    statusRow->addWidget(m_statusDot, 0, Qt::AlignVCenter);
    m_status = new ThemedLabel(QString(), 13, QFont::Medium, Palette::secondary, card);
    statusRow->addWidget(m_status);
    content->addLayout(statusRow);

    auto* controls = new QHBoxLayout;
    controls->setSpacing(12);
    auto* microphone = new MicrophoneField(card);
    // The menu belongs to the field and is refilled at every aboutToShow, so it lists the devices
    // as the model knows them then. The call below also fills it once now.
    m_microphoneMenu = new QMenu(microphone);
    microphone->setMenu(m_microphoneMenu);
    connect(m_microphoneMenu, &QMenu::aboutToShow, this, &Dashboard::fillMicrophoneMenu);
    fillMicrophoneMenu();
    controls->addWidget(microphone, 1);
    m_primary = new DTButton(QString(), true, card);
    // A fixed 42-pixel height with an expanding width; the stretch factors of 1 split the row
    // evenly between the button and the microphone field.
    m_primary->setFixedHeight(42);
    m_primary->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_primary->setIconSize(QSize(16, 16));
    connect(m_primary, &QPushButton::clicked, this, &Dashboard::runPrimaryAction);
    controls->addWidget(m_primary, 1);
    content->addLayout(controls);
    m_microphoneField = microphone;

    content->addWidget(makeStateRows());
    return card;
}

QWidget* Dashboard::makeStateRows()
{
    m_stateRows = new QStackedWidget(this);
    m_stateRows->setObjectName(QStringLiteral("stateRows"));
    // A Maximum vertical policy lets the stack shrink, and fitStateRow then fixes its height to
    // the row shown. The event filter watches its resizes.
    m_stateRows->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    m_stateRows->installEventFilter(this);

    // Recording: the level, the running time and the way out.
    auto* recording = new QWidget(m_stateRows);
    auto* recordingRow = new QHBoxLayout(recording);
    recordingRow->setContentsMargins(0, 0, 0, 0);
    recordingRow->setSpacing(10);
    m_meter = new MicrophoneMeter(m_model, recording);
    m_meter->setFixedHeight(10);
    m_meter->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    recordingRow->addWidget(m_meter, 1);
    m_clock = new ThemedLabel(QStringLiteral("00:00"), 12, QFont::Normal, Palette::ink, recording);
    m_clock->setAccessibleName(QStringLiteral("Время записи"));
    // The name says what the label is, while the description carries the time itself for a screen
    // reader.
    m_clock->setAccessibleDescription(m_clock->text());
    recordingRow->addWidget(m_clock);
    auto* cancel = link(QStringLiteral("Отменить"), recording);
    connect(cancel, &QPushButton::clicked, this, [this] { m_model->cancelDictation(); });
    recordingRow->addWidget(cancel);
    m_clockTimer = new QTimer(this);
    // Ticks every second; refreshDictation starts and stops the timer so it runs only while the
    // recording row is shown.
    m_clockTimer->setInterval(1000);
    connect(m_clockTimer, &QTimer::timeout, this, &Dashboard::refreshClock);
    // The rows are added as recording, progress, microphone, accessibility and shortcut, taking
    // indices 0 to 4. refreshDictation selects one with int(stateRow(flags)), so this order has to
    // match StateRow's numbering.
    m_stateRows->addWidget(recording);

    // A model being fetched, verified or loaded.
    auto* progress = new QWidget(m_stateRows);
    auto* progressRow = new QHBoxLayout(progress);
    progressRow->setContentsMargins(0, 0, 0, 0);
    m_progress = new ModelProgress(progress);
    m_progress->setAccessibleName(QStringLiteral("Загрузка модели"));
    progressRow->addWidget(m_progress, 1);
    m_downloadStage = new ThemedLabel(QString(), 11, QFont::Normal, Palette::secondary, progress);
    progressRow->addWidget(m_downloadStage);
    m_cancelDownload = link(QStringLiteral("Отменить"), progress);
    connect(m_cancelDownload, &QPushButton::clicked, this, [this] { m_model->cancelDownload(); });
    progressRow->addWidget(m_cancelDownload);
    m_stateRows->addWidget(progress);

    // No microphone. The main button asks for the desktop's sound settings; where no settings
    // program is installed, the row then says what to do instead.
    auto* microphone = new QWidget(m_stateRows);
    auto* microphoneColumn = new QVBoxLayout(microphone);
    microphoneColumn->setContentsMargins(0, 0, 0, 0);
    microphoneColumn->setSpacing(6);
    auto* microphoneRow = new QHBoxLayout;
    microphoneRow->setContentsMargins(0, 0, 0, 0);
    microphoneRow->addWidget(new ThemedLabel(
        QStringLiteral("Для записи нужен доступ к микрофону."), 12, QFont::Normal, Palette::secondary, microphone));
    microphoneRow->addStretch(1);
    auto* grant = link(QStringLiteral("Выдать разрешение"), microphone);
    connect(grant, &QPushButton::clicked, this, [this] {
        // The tab is set on the model before the signal, so whoever opens the settings window can
        // read which tab to show.
        m_model->setSettingsTab(QStringLiteral("Разрешения"));
        emit openSettings();
    });
    microphoneRow->addWidget(grant);
    microphoneColumn->addLayout(microphoneRow);
    m_microphoneSettingsMissing = new ThemedLabel(QString(), 12, QFont::Normal, Palette::secondary, microphone);
    m_microphoneSettingsMissing->setWordWrap(true);
    // Selectable, so the instructions shown here can be copied.
    m_microphoneSettingsMissing->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    microphoneColumn->addWidget(m_microphoneSettingsMissing);
    m_stateRows->addWidget(microphone);

    // No accessibility bus: the desktop's own settings turn it on, or, where no settings
    // program is installed, the command the row then shows.
    auto* accessibility = new QWidget(m_stateRows);
    auto* accessibilityColumn = new QVBoxLayout(accessibility);
    accessibilityColumn->setContentsMargins(0, 0, 0, 0);
    accessibilityColumn->setSpacing(6);
    auto* accessibilityRow = new QHBoxLayout;
    // Styled like body text, in the ink colour and medium weight and underlined, rather than with
    // the link's default look.
    auto* settings = link(QStringLiteral("Для автовставки включите «Специальные возможности»"), accessibility);
    settings->setColor(Palette::ink);
    QFont linkFont = Theme::font(13, QFont::Medium);
    linkFont.setUnderline(true);
    settings->setFont(linkFont);
    settings->setToolTip(QStringLiteral("Открыть «Специальные возможности» в настройках системы"));
    connect(settings, &QPushButton::clicked, this, [this] { m_model->openAccessibilitySettings(); });
    accessibilityRow->addWidget(settings);
    accessibilityRow->addStretch(1);
    accessibilityColumn->addLayout(accessibilityRow);
    m_settingsMissing = new ThemedLabel(QString(), 12, QFont::Normal, Palette::secondary, accessibility);
    m_settingsMissing->setWordWrap(true);
    m_settingsMissing->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    accessibilityColumn->addWidget(m_settingsMissing);
    m_stateRows->addWidget(accessibility);

    // Ready: the shortcut's keys.
    auto* shortcut = new QWidget(m_stateRows);
    auto* shortcutRow = new QHBoxLayout(shortcut);
    shortcutRow->setContentsMargins(0, 0, 0, 0);
    shortcutRow->setSpacing(9);
    shortcutRow->addWidget(
        new ThemedLabel(QStringLiteral("Горячая клавиша"), 12, QFont::Normal, Palette::secondary, shortcut));
    m_shortcutButton = new FlatButton(QStringLiteral("0"), shortcut);
    m_shortcutButton->setAutoRaise(true);
    m_shortcutButton->setToolTip(QStringLiteral("Изменить горячую клавишу"));
    m_shortcutButton->setAccessibleName(QStringLiteral("Изменить горячую клавишу"));
    // The badges are laid out inside the button by a layout installed on it; refreshShortcut
    // replaces them and resizes the button to fit.
    m_badges = new QHBoxLayout(m_shortcutButton);
    m_badges->setContentsMargins(0, 0, 0, 0);
    m_badges->setSpacing(5);
    connect(m_shortcutButton, &QToolButton::clicked, this, [this] {
        // Any running dictation is cancelled before the editor is asked for.
        m_model->cancelDictation();
        emit showShortcut();
    });
    shortcutRow->addWidget(m_shortcutButton);
    shortcutRow->addStretch(1);
    m_stateRows->addWidget(shortcut);
    return m_stateRows;
}

QWidget* Dashboard::makeLastTextCard()
{
    auto* card = new Card(false, this);
    QVBoxLayout* content = card->contentLayout();
    content->setSpacing(10);

    auto* header = new QHBoxLayout;
    header->addWidget(new ThemedLabel(QStringLiteral("Последний текст"), 20, QFont::DemiBold, Palette::ink, card));
    header->addStretch(1);
    m_copy = link(QStringLiteral("Копировать"), card);
    m_copy->setSymbol(QStringLiteral("doc.on.doc"));
    connect(m_copy, &QPushButton::clicked, this, [this] { m_model->copyResult(); });
    header->addWidget(m_copy);
    content->addLayout(header);

    auto* scroll = new QScrollArea(card);
    scroll->setFrameShape(QFrame::NoFrame);
    // With a resizable widget and no horizontal scrolling, the label takes the viewport's width
    // and wraps, and the area scrolls only vertically, between 66 and 98 pixels tall.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setMinimumHeight(66);
    scroll->setMaximumHeight(98);
    // The text itself takes the focus (it is selectable); the area around it is no stop.
    scroll->setFocusPolicy(Qt::NoFocus);
    // The text lies on the card itself.
    QPalette clear = scroll->palette();
    // Transparent Window and Base roles, together with no autofill on the viewport and the label,
    // let the card's own painting show behind the text.
    clear.setColor(QPalette::Window, Qt::transparent);
    clear.setColor(QPalette::Base, Qt::transparent);
    scroll->setPalette(clear);
    scroll->viewport()->setAutoFillBackground(false);
    m_lastText = new ThemedLabel(QString(), 14, QFont::Normal, Palette::secondary, scroll);
    m_lastText->setWordWrap(true);
    m_lastText->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_lastText->setMinimumHeight(66);
    m_lastText->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_lastText->setAutoFillBackground(false);
    m_lastText->setAccessibleName(QStringLiteral("Последний текст"));
    scroll->setWidget(m_lastText);
    content->addWidget(scroll);

    m_insertionStatus = new ThemedLabel(QString(), 11, QFont::Normal, Palette::secondary, card);
    m_insertionStatus->setWordWrap(true);
    content->addWidget(m_insertionStatus);
    // Errors are red and selectable, so their text can be copied.
    m_localError = new ThemedLabel(QString(), 11, QFont::Normal, Theme::red, card);
    m_localError->setWordWrap(true);
    m_localError->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    content->addWidget(m_localError);
    return card;
}

QWidget* Dashboard::makeFooter()
{
    auto* footer = new QWidget(this);
    auto* row = new QHBoxLayout(footer);
    row->setContentsMargins(2, 3, 2, 3);
    row->setSpacing(6);
    row->addWidget(ThemedLabel::symbol(QStringLiteral("checkmark.shield"), 13, Palette::secondary, footer));
    row->addWidget(new ThemedLabel(QStringLiteral("Распознавание на компьютере"), 12, QFont::Normal, Palette::secondary, footer));
    row->addStretch(1);
    auto* help = new SymbolButton(QStringLiteral("questionmark.circle"), 16, Palette::secondary,
        QStringLiteral("Помощь с первым запуском"), QStringLiteral("Помощь с первым запуском"), footer);
    connect(help, &QToolButton::clicked, this, &Dashboard::showSetupHelp);
    row->addWidget(help);

    m_modelButton = new MenuButton(footer);
    m_modelButton->setCursor(Qt::PointingHandCursor);
    // Its text lies on the page like the footer's label, without a frame or a fill.
    m_modelButton->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; padding: 2px 4px; }"
                                                "QPushButton::menu-indicator { image: none; width: 0; }"));
    m_modelButton->setFont(Theme::font(12, QFont::Medium));
    m_modelButton->setAccessibleName(QStringLiteral("Модель"));
    m_modelMenu = new QMenu(m_modelButton);
    m_modelButton->setMenu(m_modelMenu);
    // Refilled at every opening, so the checkmark and the enabled state follow the model at that
    // moment.
    connect(m_modelMenu, &QMenu::aboutToShow, this, &Dashboard::fillModelMenu);
    fillModelMenu();
    row->addWidget(m_modelButton);
    return footer;
}

namespace {

// The group of a menu's choices, new for each filling of the menu.
QActionGroup* freshChoices(QMenu* menu)
{
    // QMenu::clear removes the actions but not the groups parented to the menu. Deleting the old
    // groups here keeps each filling from leaving one more behind.
    qDeleteAll(menu->findChildren<QActionGroup*>(QString(), Qt::FindDirectChildrenOnly));
    return new QActionGroup(menu);
}

// A menu's item that shows, to the eye and to a screen reader, whether it is the current choice.
QAction* addChoice(QMenu* menu, QActionGroup* group, const QString& title, bool current)
{
    QAction* item = menu->addAction(title);
    item->setCheckable(true);
    item->setChecked(current);
    group->addAction(item);
    return item;
}

} // namespace

void Dashboard::fillMicrophoneMenu()
{
    m_microphoneMenu->clear();
    QActionGroup* choices = freshChoices(m_microphoneMenu);
    const QString& chosen = m_model->inputUID();
    // The system entry is checked when no input is chosen, that is, when the id is empty, and
    // choosing it selects the empty id.
    QAction* system = addChoice(m_microphoneMenu, choices, QStringLiteral("Системный · ") + AudioInputs::defaultName(), chosen.isEmpty());
    connect(system, &QAction::triggered, this, [this] { m_model->selectInput(QString()); });
    for (const AudioInput& input : m_model->audioInputs()) {
        // A device is checked only for a non-empty exact id match. A chosen id that no listed
        // device has leaves every entry unchecked.
        QAction* item = addChoice(m_microphoneMenu, choices, input.name, !chosen.isEmpty() && input.id == chosen);
        connect(item, &QAction::triggered, this, [this, id = input.id] { m_model->selectInput(id); });
    }
    QAction* refresh = m_microphoneMenu->addAction(QStringLiteral("Обновить список"));
    // Reads the device list again into the model; the menu shows the new list at its next opening.
    connect(refresh, &QAction::triggered, this, [this] { m_model->setAudioInputs(AudioInputs::list()); });
}

void Dashboard::fillModelMenu()
{
    m_modelMenu->clear();
    QActionGroup* choices = freshChoices(m_modelMenu);
    for (auto choice : allLocalModels) {
        QAction* item = addChoice(m_modelMenu, choices, modelShortName(choice), choice == m_model->selectedModel());
        // While the model refuses a change, every item is disabled, while the checkmark still
        // marks the current model.
        item->setEnabled(m_model->canChangeModel());
        connect(item, &QAction::triggered, this, [this, choice] { m_model->selectModel(choice); });
    }
}

void Dashboard::runPrimaryAction()
{
    // The action comes from the same flags as the button's title and enabled state, so a click
    // does what the button shows at that moment.
    switch (primaryAction(DictationFlags::of(*m_model))) {
    case PrimaryAction::stopDictation:
        m_model->stopDictation();
        break;
    case PrimaryAction::openModels:
        // The models tab is set before the signal, so the settings window can open on it.
        m_model->setSettingsTab(QStringLiteral("Модели"));
        emit openSettings();
        break;
    case PrimaryAction::requestMicrophone:
        // Here the permissions tab is only set on the model and the request is made directly; no
        // openSettings is emitted.
        m_model->setSettingsTab(QStringLiteral("Разрешения"));
        m_model->requestMicrophone();
        break;
    case PrimaryAction::startDictation:
        m_model->startDictation();
        break;
    }
}

void Dashboard::refreshDictation()
{
    if (!m_model)
        return;
    const DictationFlags flags = DictationFlags::of(*m_model);
    m_status->setText(statusText(flags));
    // The dot's colour is passed through legibleOn against the card background before use.
    m_statusDot->setColor(Contrast::legibleOn(colorOf(statusColor(flags)), Palette::card()));

    m_microphoneField->setName(m_model->inputName());
    // The microphone cannot be changed while recording or processing.
    m_microphoneField->setEnabled(flags.phase != DictationPhase::recording && flags.phase != DictationPhase::processing);

    m_primary->setText(primaryTitle(flags));
    // The ochre on the primary button's accent, lifted where the dark accent is too close to
    // it; at both ends of the button's gradient (the card shows through its fainter end).
    QColor fainter = Palette::accent();
    fainter.setAlphaF(0.94f);
    QColor ochre = Palette::ochre();
    // legibleOn runs twice, the second time on the already adjusted colour: first against the
    // opaque accent, then against the accent at 0.94 alpha laid over the card.
    for (const QColor& fill : {Palette::accent(), Contrast::over(fainter, Palette::card())})
        ochre = Contrast::legibleOn(ochre, fill);
    // The icon is tinted either with the adjusted ochre or with plain white, as primaryIconOchre
    // decides.
    m_primary->setIcon(Theme::icon(primaryIcon(flags), primaryIconOchre(flags) ? ochre : QColor(Qt::white)));
    m_primary->setEnabled(primaryEnabled(flags));

    // The row's enum value doubles as the stack's page index.
    const StateRow row = stateRow(flags);
    m_stateRows->setCurrentIndex(int(row));
    if (row == StateRow::progress) {
        // Loading, verifying, cancelling and removing report no bytes.
        m_progress->setIndeterminate(m_model->preparing());
        // The fraction is set even when the bar is indeterminate.
        m_progress->setFraction(m_model->progress());
        m_downloadStage->setText(m_model->downloadStage());
        m_cancelDownload->setVisible(m_model->canCancelDownload());
    }
    // The clock ticks only while someone can see it.
    if (row == StateRow::recording && !m_clockTimer->isActive()) {
        // Updated at once so the clock does not show an old time for up to a second. The timer
        // starts only if it is idle, because restarting it on every call, such as each progress
        // update, would push the next tick back each time.
        refreshClock();
        m_clockTimer->start();
    } else if (row != StateRow::recording) {
        // Leaving the recording row stops the ticks.
        m_clockTimer->stop();
    }
    m_microphoneSettingsMissing->setText(microphoneSettingsMissingText(m_model->microphone()));
    // The text is always refreshed; visibility comes from the model's separate missing-settings
    // flag.
    m_microphoneSettingsMissing->setVisible(m_model->microphoneSettingsMissing());
    m_settingsMissing->setText(accessibilitySettingsMissingText(m_model->accessibility()));
    m_settingsMissing->setVisible(m_model->accessibilitySettingsMissing());
    m_modelButton->setText(modelShortName(m_model->selectedModel()));
    m_modelButton->setAccessibleDescription(m_modelButton->text());
    // Fitted last, after the texts and visibility that change the row's height.
    fitStateRow();
}

void Dashboard::fitStateRow()
{
    // The stack would take the height of its tallest form; the card follows the one shown,
    // at the width it has where its text wraps.
    QWidget* row = m_stateRows->currentWidget();
    const int width = m_stateRows->width();
    // A wrapping row at a width of 400 gets heightForWidth(400). Before the first layout the width
    // is 0, and the row's sizeHint height is used instead.
    m_stateRows->setFixedHeight(
        row->hasHeightForWidth() && width > 0 ? row->heightForWidth(width) : row->sizeHint().height());
}

void Dashboard::changeEvent(QEvent* event)
{
    // The status dot and the primary button's symbol are tinted for the appearance in force
    // (the footer is built last: before it, the page is still being put together).
    if (event->type() == QEvent::PaletteChange && m_modelButton)
        refreshDictation();
    // The m_modelButton check in the condition above skips refreshDictation while the page is
    // still being built.
    QWidget::changeEvent(event);
}

// Only a change of width fits the row again. A height-only resize, such as the one setFixedHeight
// in fitStateRow causes, is ignored, so fitting does not trigger itself.
bool Dashboard::eventFilter(QObject* watched, QEvent* event)
{
    // A new width wraps the row's text anew.
    if (watched == m_stateRows && event->type() == QEvent::Resize
        && static_cast<QResizeEvent*>(event)->oldSize().width() != m_stateRows->width())
        fitStateRow();
    return QWidget::eventFilter(watched, event);
}

void Dashboard::refreshShortcut()
{
    // Every item is taken out, and both its widget and the layout item are deleted before the new
    // badges are added.
    while (QLayoutItem* item = m_badges->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const QString& part : shortcutParts(m_model->shortcutLabel())) {
        auto* badge = new ShortcutBadge(part, m_shortcutButton);
        badge->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_badges->addWidget(badge);
        // A child added to a window on screen stays hidden until the event loop shows it, and
        // a hidden badge takes no room: the button is measured below, so it shows now.
        badge->show();
    }
    // At least 24 by 24, so a short label still leaves a clickable button: badges measuring 60 by
    // 20 give a 60 by 24 button.
    m_shortcutButton->setFixedSize(m_badges->sizeHint().expandedTo(QSize(24, 24)));
    fitStateRow();
}

void Dashboard::refreshLastText()
{
    if (!m_model)
        return;
    const QString& text = m_model->lastResult();
    // An empty result shows a placeholder in the secondary colour and disables copying.
    m_lastText->setText(text.isEmpty() ? QStringLiteral("Здесь появится распознанный текст") : text);
    // The label's accessible name says what it is; a screen reader reads the text itself here.
    m_lastText->setAccessibleDescription(m_lastText->text());
    m_lastText->setColor(text.isEmpty() ? Palette::secondary : Palette::ink);
    m_copy->setEnabled(!text.isEmpty());
    m_insertionStatus->setText(m_model->insertionStatus());
    m_insertionStatus->setVisible(!m_model->insertionStatus().isEmpty());
    m_localError->setText(m_model->localError());
    m_localError->setVisible(!m_model->localError().isEmpty());
}

void Dashboard::refreshClock()
{
    if (!m_model)
        return;
    // Each tick computes the time from the start time to now instead of counting ticks, so late
    // ticks do not add up to an error.
    m_clock->setText(recordingClock(m_model->recordingStarted(), QDateTime::currentDateTime()));
    m_clock->setAccessibleDescription(m_clock->text());
}

bool Dashboard::clockRunning() const
{
    // True only while refreshDictation last found the recording row shown.
    return m_clockTimer->isActive();
}
