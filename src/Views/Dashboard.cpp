#include "Views/Dashboard.h"

#include "Services/AudioInputs.h"
#include "Stores/AppModel.h"
#include "Support/Card.h"
#include "Support/DTButton.h"
#include "Support/HeroWaves.h"
#include "Support/MicrophoneMeter.h"
#include "Support/Contrast.h"
#include "Support/Palette.h"
#include "Support/ShortcutBadge.h"
#include "Support/Theme.h"
#include "Views/DashboardRules.h"
#include "Views/MicrophoneField.h"
#include "Views/SetupGuideRules.h"
#include "Views/ModelProgress.h"
#include "Views/ViewStyle.h"

#include <QEvent>
#include <QResizeEvent>
#include <QHBoxLayout>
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

QColor colorOf(StatusColor color)
{
    switch (color) {
    case StatusColor::ochre: return Palette::ochre();
    case StatusColor::green: return Theme::green();
    case StatusColor::secondary: break;
    }
    return Palette::secondary();
}

// The coloured dot of the status line.
class StatusDot : public QWidget {
public:
    explicit StatusDot(QWidget* parent) : QWidget(parent)
    {
        setFixedSize(9, 9);
        setObjectName(QStringLiteral("statusDot"));
    }
    void setColor(const QColor& color)
    {
        m_color = color;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_color);
        painter.drawEllipse(QRectF(rect()));
    }

private:
    QColor m_color;
};

// The header image's frame: the background colour under rounded corners and a thin line
// around them. The waves lie at the trailing edge, the title over them.
class HeroPanel : public QWidget {
public:
    explicit HeroPanel(QWidget* parent) : QWidget(parent), m_waves(new HeroWaves(this))
    {
        setFixedHeight(138);
        m_waves->lower();
        m_waves->setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void resizeEvent(QResizeEvent*) override
    {
        // The waves keep their 370 × 138 frame at the trailing edge; 230 on the leading side
        // always stays free for the title.
        const int free = width() - 230;
        const int wavesWidth = std::min(370, std::max(0, free));
        m_waves->setGeometry(width() - wavesWidth, 0, wavesWidth, 138);
    }
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(Theme::continuousRect(QRectF(rect()), 14), Palette::background());
    }

private:
    HeroWaves* m_waves;
};

// The border drawn over the whole hero, above the waves.
class HeroBorder : public QWidget {
public:
    explicit HeroBorder(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(Palette::line(), 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(Theme::innerStroke(QRectF(rect()), 14, 1));
    }
};

// The hero's title: its lines stand one point closer than the font's own line spacing, and
// the label is always as high as all of them.
class HeroTitle : public QLabel {
public:
    HeroTitle(const QString& text, QWidget* parent) : QLabel(text, parent)
    {
        setTextFormat(Qt::PlainText);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override
    {
        const QFontMetrics metrics(font());
        int width = 0;
        for (const QString& line : lines())
            width = std::max(width, metrics.horizontalAdvance(line));
        return {width, metrics.height() + int(lines().size() - 1) * lineStep()};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::TextAntialiasing);
        painter.setFont(font());
        painter.setPen(palette().color(QPalette::WindowText));
        const QFontMetrics metrics(font());
        int baseline = metrics.ascent();
        for (const QString& line : lines()) {
            painter.drawText(QPoint(0, baseline), line);
            baseline += lineStep();
        }
    }

private:
    QStringList lines() const { return text().split(QLatin1Char('\n')); }
    int lineStep() const { return QFontMetrics(font()).lineSpacing() - 1; }
};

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
    setMaximumWidth(780);

    const auto dictation = { &AppModel::phaseChanged, &AppModel::installedChanged, &AppModel::downloadingChanged,
        &AppModel::preparingChanged, &AppModel::finishingChanged, &AppModel::microphoneChanged,
        &AppModel::accessibilityChanged, &AppModel::progressChanged, &AppModel::downloadStageChanged,
        &AppModel::inputUIDChanged, &AppModel::audioInputsChanged, &AppModel::selectedModelChanged,
        &AppModel::canCancelDownloadChanged, &AppModel::accessibilitySettingsMissingChanged };
    for (auto signal : dictation)
        connect(model, signal, this, &Dashboard::refreshDictation);
    connect(model, &AppModel::recordingStartedChanged, this, &Dashboard::refreshClock);
    connect(model, &AppModel::shortcutLabelChanged, this, &Dashboard::refreshShortcut);
    for (auto signal : { &AppModel::lastResultChanged, &AppModel::insertionStatusChanged, &AppModel::localErrorChanged })
        connect(model, signal, this, &Dashboard::refreshLastText);
    connect(&Theme::instance(), &Theme::appearanceChanged, this, [this] {
        refreshDictation();
        refreshLastText();
    });
    refreshDictation();
    refreshShortcut();
    refreshLastText();
}

QWidget* Dashboard::makeHero()
{
    auto* hero = new HeroPanel(this);
    auto* text = new QWidget(hero);
    text->setFixedWidth(320);
    auto* stack = new QVBoxLayout(text);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(6);
    auto* title = new HeroTitle(QStringLiteral("Из голоса —\nв текст."), text);
    QFont titleFont = Theme::font(32, QFont::Bold);
    titleFont.setLetterSpacing(QFont::AbsoluteSpacing, -0.8);
    title->setFont(titleFont);
    followColor(title, Palette::ink);
    stack->addWidget(title);
    auto* subtitle
        = themedLabel(QStringLiteral("Диктуйте письма, заметки и сообщения."), 14, QFont::Normal, Palette::secondary, text);
    subtitle->setWordWrap(true);
    stack->addWidget(subtitle);

    auto* layers = new QVBoxLayout(hero);
    layers->setContentsMargins(20, 14, 0, 14);
    layers->addStretch(1);
    layers->addWidget(text, 0, Qt::AlignLeft);
    layers->addStretch(1);

    // The border follows the hero's size and stays above everything inside it.
    auto* border = new HeroBorder(hero);
    struct Sizer : QObject {
        QWidget* border;
        explicit Sizer(QWidget* hero, QWidget* b) : QObject(hero), border(b) { hero->installEventFilter(this); }
        bool eventFilter(QObject* watched, QEvent* event) override
        {
            if (event->type() == QEvent::Resize) {
                border->setGeometry(static_cast<QWidget*>(watched)->rect());
                border->raise();
            }
            return false;
        }
    };
    new Sizer(hero, border);
    return hero;
}

QWidget* Dashboard::makeDictationCard()
{
    auto* card = new Card(false, this);
    QVBoxLayout* content = card->contentLayout();
    content->setSpacing(13);

    auto* statusRow = new QHBoxLayout;
    statusRow->setSpacing(8);
    statusRow->addWidget(themedLabel(QStringLiteral("Диктовка"), 20, QFont::DemiBold, Palette::ink, card));
    statusRow->addStretch(1);
    auto* dot = new StatusDot(card);
    m_statusDot = dot;
    statusRow->addWidget(dot, 0, Qt::AlignVCenter);
    m_status = themedLabel(QString(), 13, QFont::Medium, Palette::secondary, card);
    statusRow->addWidget(m_status);
    content->addLayout(statusRow);

    auto* controls = new QHBoxLayout;
    controls->setSpacing(12);
    auto* microphone = new MicrophoneField(card);
    m_microphoneMenu = new QMenu(microphone);
    microphone->setMenu(m_microphoneMenu);
    connect(m_microphoneMenu, &QMenu::aboutToShow, this, &Dashboard::fillMicrophoneMenu);
    fillMicrophoneMenu();
    controls->addWidget(microphone, 1);
    m_primary = new DTButton(QString(), true, card);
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
    m_clock = themedLabel(QStringLiteral("00:00"), 12, QFont::Normal, Palette::ink, recording);
    recordingRow->addWidget(m_clock);
    auto* cancel = linkButton(QStringLiteral("Отменить"), recording);
    connect(cancel, &QToolButton::clicked, this, [this] { m_model->cancelDictation(); });
    recordingRow->addWidget(cancel);
    m_clockTimer = new QTimer(this);
    m_clockTimer->setInterval(1000);
    connect(m_clockTimer, &QTimer::timeout, this, &Dashboard::refreshClock);
    m_stateRows->addWidget(recording);

    // A model being fetched, verified or loaded.
    auto* progress = new QWidget(m_stateRows);
    auto* progressRow = new QHBoxLayout(progress);
    progressRow->setContentsMargins(0, 0, 0, 0);
    m_progress = new ModelProgress(progress);
    m_progress->setAccessibleName(QStringLiteral("Загрузка модели"));
    progressRow->addWidget(m_progress, 1);
    m_downloadStage = themedLabel(QString(), 11, QFont::Normal, Palette::secondary, progress);
    progressRow->addWidget(m_downloadStage);
    m_cancelDownload = linkButton(QStringLiteral("Отменить"), progress);
    connect(m_cancelDownload, &QToolButton::clicked, this, [this] { m_model->cancelDownload(); });
    progressRow->addWidget(m_cancelDownload);
    m_stateRows->addWidget(progress);

    // No microphone.
    auto* microphone = new QWidget(m_stateRows);
    auto* microphoneRow = new QHBoxLayout(microphone);
    microphoneRow->setContentsMargins(0, 0, 0, 0);
    microphoneRow->addWidget(themedLabel(
        QStringLiteral("Для записи нужен доступ к микрофону."), 12, QFont::Normal, Palette::secondary, microphone));
    microphoneRow->addStretch(1);
    auto* grant = linkButton(QStringLiteral("Выдать разрешение"), microphone);
    connect(grant, &QToolButton::clicked, this, [this] {
        m_model->setSettingsTab(QStringLiteral("Разрешения"));
        emit openSettings();
    });
    microphoneRow->addWidget(grant);
    m_stateRows->addWidget(microphone);

    // No accessibility bus: the desktop's own settings turn it on, or, where no settings
    // program is installed, the command the row then shows.
    auto* accessibility = new QWidget(m_stateRows);
    auto* accessibilityColumn = new QVBoxLayout(accessibility);
    accessibilityColumn->setContentsMargins(0, 0, 0, 0);
    accessibilityColumn->setSpacing(6);
    auto* accessibilityRow = new QHBoxLayout;
    auto* link = linkButton(
        QStringLiteral("Для автовставки включите «Специальные возможности»"), accessibility, QString(), Palette::ink);
    QFont linkFont = Theme::font(13, QFont::Medium);
    linkFont.setUnderline(true);
    link->setFont(linkFont);
    link->setToolTip(QStringLiteral("Открыть «Специальные возможности» в настройках системы"));
    connect(link, &QToolButton::clicked, this, [this] { m_model->openAccessibilitySettings(); });
    accessibilityRow->addWidget(link);
    accessibilityRow->addStretch(1);
    accessibilityColumn->addLayout(accessibilityRow);
    m_settingsMissing = themedLabel(QString(), 12, QFont::Normal, Palette::secondary, accessibility);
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
        themedLabel(QStringLiteral("Горячая клавиша"), 12, QFont::Normal, Palette::secondary, shortcut));
    m_shortcutButton = new QToolButton(shortcut);
    m_shortcutButton->setAutoRaise(true);
    m_shortcutButton->setCursor(Qt::PointingHandCursor);
    m_shortcutButton->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; padding: 0; }"));
    m_shortcutButton->setToolTip(QStringLiteral("Изменить горячую клавишу"));
    m_shortcutButton->setAccessibleName(QStringLiteral("Изменить горячую клавишу"));
    m_badges = new QHBoxLayout(m_shortcutButton);
    m_badges->setContentsMargins(0, 0, 0, 0);
    m_badges->setSpacing(5);
    connect(m_shortcutButton, &QToolButton::clicked, this, [this] {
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
    header->addWidget(themedLabel(QStringLiteral("Последний текст"), 20, QFont::DemiBold, Palette::ink, card));
    header->addStretch(1);
    m_copy = linkButton(QStringLiteral("Копировать"), card, QStringLiteral("doc.on.doc"));
    connect(m_copy, &QToolButton::clicked, this, [this] { m_model->copyResult(); });
    header->addWidget(m_copy);
    content->addLayout(header);

    auto* scroll = new QScrollArea(card);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setMinimumHeight(66);
    scroll->setMaximumHeight(98);
    // The text lies on the card itself.
    QPalette clear = scroll->palette();
    clear.setColor(QPalette::Window, Qt::transparent);
    clear.setColor(QPalette::Base, Qt::transparent);
    scroll->setPalette(clear);
    scroll->viewport()->setAutoFillBackground(false);
    m_lastText = new QLabel(scroll);
    m_lastText->setFont(Theme::font(14));
    m_lastText->setTextFormat(Qt::PlainText);
    m_lastText->setWordWrap(true);
    m_lastText->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_lastText->setMinimumHeight(66);
    m_lastText->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_lastText->setAutoFillBackground(false);
    m_lastText->setAccessibleName(QStringLiteral("Последний текст"));
    scroll->setWidget(m_lastText);
    content->addWidget(scroll);

    m_insertionStatus = themedLabel(QString(), 11, QFont::Normal, Palette::secondary, card);
    m_insertionStatus->setWordWrap(true);
    content->addWidget(m_insertionStatus);
    m_localError = themedLabel(QString(), 11, QFont::Normal, Theme::red, card);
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
    auto* shield = new QLabel(footer);
    auto paintShield = [shield] { shield->setPixmap(Theme::symbol(QStringLiteral("checkmark.shield"), Palette::secondary(), 13)); };
    paintShield();
    connect(&Theme::instance(), &Theme::appearanceChanged, shield, paintShield);
    row->addWidget(shield);
    row->addWidget(themedLabel(QStringLiteral("Распознавание на компьютере"), 12, QFont::Normal, Palette::secondary, footer));
    row->addStretch(1);
    auto* help = symbolButton(QStringLiteral("questionmark.circle"), 16, Palette::secondary,
        QStringLiteral("Помощь с первым запуском"), QStringLiteral("Помощь с первым запуском"), footer);
    connect(help, &QToolButton::clicked, this, &Dashboard::showSetupHelp);
    row->addWidget(help);

    m_modelButton = new QToolButton(footer);
    m_modelButton->setPopupMode(QToolButton::InstantPopup);
    m_modelButton->setCursor(Qt::PointingHandCursor);
    m_modelButton->setFont(Theme::font(12, QFont::Medium));
    auto styleModel = [this] {
        m_modelButton->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; color: %1; padding: 2px 4px; }"
                                                    "QToolButton::menu-indicator { image: none; width: 0; }")
                                         .arg(Palette::ink().name()));
    };
    styleModel();
    connect(&Theme::instance(), &Theme::appearanceChanged, m_modelButton, styleModel);
    m_modelMenu = new QMenu(m_modelButton);
    m_modelButton->setMenu(m_modelMenu);
    connect(m_modelMenu, &QMenu::aboutToShow, this, &Dashboard::fillModelMenu);
    fillModelMenu();
    row->addWidget(m_modelButton);
    return footer;
}

void Dashboard::fillMicrophoneMenu()
{
    m_microphoneMenu->clear();
    QAction* system = m_microphoneMenu->addAction(QStringLiteral("Системный · ") + AudioInputs::defaultName());
    connect(system, &QAction::triggered, this, [this] { m_model->selectInput(QString()); });
    for (const AudioInput& input : m_model->audioInputs()) {
        QAction* item = m_microphoneMenu->addAction(input.name);
        connect(item, &QAction::triggered, this, [this, id = input.id] { m_model->selectInput(id); });
    }
    QAction* refresh = m_microphoneMenu->addAction(QStringLiteral("Обновить список"));
    connect(refresh, &QAction::triggered, this, [this] { m_model->setAudioInputs(AudioInputs::list()); });
}

void Dashboard::fillModelMenu()
{
    m_modelMenu->clear();
    for (auto choice : allLocalModels) {
        QAction* item = m_modelMenu->addAction(modelShortName(choice));
        item->setEnabled(m_model->canChangeModel());
        connect(item, &QAction::triggered, this, [this, choice] { m_model->selectModel(choice); });
    }
}

void Dashboard::runPrimaryAction()
{
    switch (primaryAction(DictationFlags::of(*m_model))) {
    case PrimaryAction::stopDictation:
        m_model->stopDictation();
        break;
    case PrimaryAction::openModels:
        m_model->setSettingsTab(QStringLiteral("Модели"));
        emit openSettings();
        break;
    case PrimaryAction::requestMicrophone:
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
    static_cast<StatusDot*>(m_statusDot)->setColor(Contrast::legibleOn(colorOf(statusColor(flags)), Palette::card()));

    m_microphoneField->setName(m_model->inputName());
    m_microphoneField->setEnabled(flags.phase != DictationPhase::recording && flags.phase != DictationPhase::processing);

    m_primary->setText(primaryTitle(flags));
    // The ochre on the primary button's accent, lifted where the dark accent is too close to
    // it; at both ends of the button's gradient (the card shows through its fainter end).
    QColor fainter = Palette::accent();
    fainter.setAlphaF(0.94f);
    QColor ochre = Palette::ochre();
    for (const QColor& fill : {Palette::accent(), Contrast::over(fainter, Palette::card())})
        ochre = Contrast::legibleOn(ochre, fill);
    m_primary->setIcon(Theme::icon(primaryIcon(flags), primaryIconOchre(flags) ? ochre : QColor(Qt::white)));
    m_primary->setEnabled(primaryEnabled(flags));

    const StateRow row = stateRow(flags);
    m_stateRows->setCurrentIndex(int(row));
    if (row == StateRow::progress) {
        // Loading, verifying, cancelling and removing report no bytes.
        m_progress->setIndeterminate(m_model->preparing());
        m_progress->setFraction(m_model->progress());
        m_downloadStage->setText(m_model->downloadStage());
        m_cancelDownload->setVisible(m_model->canCancelDownload());
    }
    // The clock ticks only while someone can see it.
    if (row == StateRow::recording && !m_clockTimer->isActive()) {
        refreshClock();
        m_clockTimer->start();
    } else if (row != StateRow::recording) {
        m_clockTimer->stop();
    }
    m_settingsMissing->setText(accessibilitySettingsMissingText(m_model->accessibility()));
    m_settingsMissing->setVisible(m_model->accessibilitySettingsMissing());
    m_modelButton->setText(modelShortName(m_model->selectedModel()));
    fitStateRow();
}

void Dashboard::fitStateRow()
{
    // The stack would take the height of its tallest form; the card follows the one shown,
    // at the width it has where its text wraps.
    QWidget* row = m_stateRows->currentWidget();
    const int width = m_stateRows->width();
    m_stateRows->setFixedHeight(
        row->hasHeightForWidth() && width > 0 ? row->heightForWidth(width) : row->sizeHint().height());
}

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
    m_shortcutButton->setFixedSize(m_badges->sizeHint().expandedTo(QSize(24, 24)));
    fitStateRow();
}

void Dashboard::refreshLastText()
{
    if (!m_model)
        return;
    const QString& text = m_model->lastResult();
    m_lastText->setText(text.isEmpty() ? QStringLiteral("Здесь появится распознанный текст") : text);
    // The label's accessible name says what it is; a screen reader reads the text itself here.
    m_lastText->setAccessibleDescription(m_lastText->text());
    QPalette palette = m_lastText->palette();
    palette.setColor(QPalette::WindowText, text.isEmpty() ? Palette::secondary() : Palette::ink());
    m_lastText->setPalette(palette);
    m_copy->setEnabled(!text.isEmpty());
    m_insertionStatus->setText(m_model->insertionStatus());
    m_insertionStatus->setVisible(!m_model->insertionStatus().isEmpty());
    m_localError->setText(m_model->localError());
    m_localError->setVisible(!m_model->localError().isEmpty());
}

void Dashboard::refreshClock()
{
    if (m_model)
        m_clock->setText(recordingClock(m_model->recordingStarted(), QDateTime::currentDateTime()));
}

bool Dashboard::clockRunning() const
{
    return m_clockTimer->isActive();
}
