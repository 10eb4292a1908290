/*
 * Builds the first-run page: a scrolling column with the brand, a header, one checkable button per
 * local speech model and a continue button. Each model row forwards its toggle to
 * AppModel::selectModel. refresh redraws every row's mark, checked state and enabled state from
 * the model whenever the selection, a download, finishing or the phase changes. m_refreshing stops
 * refresh's own setChecked calls from being read as choices. confirm records that the local mode
 * was chosen, moves to the settings section and saves.
 */
#include "Views/ModeChoiceView.h"

#include "Stores/AppModel.h"
#include "Support/Brand.h"
#include "Support/DTButton.h"
#include "Support/PageHeader.h"
#include "Support/Palette.h"
#include "Support/Theme.h"
#include "Support/ThemedLabel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

QString ModeChoiceView::title(LocalModelChoice model)
{
    switch (model) {
    case LocalModelChoice::whisper: return QStringLiteral("Whisper Large v3 Turbo");
    case LocalModelChoice::parakeet: return QStringLiteral("Parakeet TDT 0.6B v3");
    case LocalModelChoice::gigaam: return QStringLiteral("GigaAM v3 E2E");
    }
    // Reached only for a value outside the three cases, and the caller then gets an empty string.
    return {};
}

QString ModeChoiceView::subtitle(LocalModelChoice model)
{
    switch (model) {
    case LocalModelChoice::whisper: return QStringLiteral("Многоязычная диктовка · Около 630 МБ");
    case LocalModelChoice::parakeet: return QStringLiteral("Рекомендуем · Быстрая диктовка · Около 632 МБ");
    case LocalModelChoice::gigaam: return QStringLiteral("Около 442 МБ · русский, со знаками препинания");
    }
    return {};
}

ModeChoiceView::ModeChoiceView(AppModel* model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
{
    // The page is taller than the window in the desktop's wider fonts: it scrolls rather
    // than squeezing its rows together or cutting off its last lines.
    auto* scroll = new QScrollArea(this);
    // Lets the content follow the viewport's width, so with the horizontal bar off the page wraps
    // its text instead of scrolling sideways.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The page's controls take the focus, and the page follows it; the area itself is no stop.
    scroll->setFocusPolicy(Qt::NoFocus);
    // Both the viewport and the content leave their backgrounds unpainted, so the window's own
    // background shows behind the page.
    scroll->viewport()->setAutoFillBackground(false);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->addWidget(scroll);
    auto* content = new QWidget(scroll);
    content->setAutoFillBackground(false);
    auto* outer = new QHBoxLayout(content);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* page = new QWidget(content);
    // The page stops growing at 640 pixels however wide the window.
    page->setMaximumWidth(640);
    outer->addWidget(page);
    scroll->setWidget(content);

    auto* stack = new QVBoxLayout(page);
    stack->setContentsMargins(40, 40, 40, 40);
    stack->setSpacing(24);
    stack->addWidget(new Brand(30, page), 0, Qt::AlignLeft);
    stack->addWidget(new PageHeader(QStringLiteral("Говорите. Текст появится сам."),
        QStringLiteral("Диктовка на вашем компьютере. Начнём с простой настройки."), page));
    auto* explanation = new ThemedLabel(QStringLiteral("Выберите модель ниже. Если не уверены — оставьте рекомендуемую. "
                                                       "Затем нажмите «Продолжить настройку»: мы покажем, что делать дальше."),
        14, QFont::Normal, Palette::secondary, page);
    explanation->setWordWrap(true);
    stack->addWidget(explanation);

    for (auto choice : allLocalModels) {
        auto* row = new DTButton(QString(), false, page);
        row->setAccessibleName(title(choice));
        row->setAccessibleDescription(subtitle(choice));
        row->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        auto* label = new QHBoxLayout(row);
        label->setContentsMargins(17, 11, 17, 11);
        label->setSpacing(14);
        auto* mark = ThemedLabel::symbol(QStringLiteral("circle"), 18, Palette::ink, row);
        // Clicks on the mark and the two labels pass through to the row button underneath.
        mark->setAttribute(Qt::WA_TransparentForMouseEvents);
        label->addWidget(mark);
        auto* lines = new QVBoxLayout;
        lines->setSpacing(5);
        auto* name = new ThemedLabel(title(choice), 15, QFont::Medium, Palette::ink, row);
        name->setAttribute(Qt::WA_TransparentForMouseEvents);
        // Inside the button a label would draw in the button's text colour.
        name->setForegroundRole(QPalette::WindowText);
        lines->addWidget(name);
        auto* detail = new ThemedLabel(subtitle(choice), 12, QFont::Normal, Palette::secondary, row);
        detail->setAttribute(Qt::WA_TransparentForMouseEvents);
        detail->setForegroundRole(QPalette::WindowText);
        lines->addWidget(detail);
        label->addLayout(lines);
        label->addStretch(1);
        // The row's minimum height comes from its inner layout: 11 above and below plus the two
        // lines and their 5-pixel gap, so the button never clips them.
        row->setMinimumHeight(label->sizeHint().height());
        // A row shows whether it is the chosen one as a checked button, so screen readers say
        // so; a click or a screen reader's toggle both flip that state, and either way it
        // chooses the row's model (also the one already chosen).
        row->setCheckable(true);
        connect(row, &QAbstractButton::toggled, this, [this, choice] {
            // Set only while refresh calls setChecked, so checks made by refresh do not call
            // selectModel again.
            if (m_refreshing)
                return;
            m_model->selectModel(choice);
            // refresh sets every row's checked state back from the model's selection, so a click
            // that unchecks the chosen row ends with it checked again.
            refresh();
        });
        stack->addWidget(row);
        // Both arrays are indexed by the choice's integer value.
        m_rows[int(choice)] = row;
        m_marks[int(choice)] = mark;
    }

    m_continue = new DTButton(QStringLiteral("Продолжить настройку"), true, page);
    connect(m_continue, &QPushButton::clicked, this, &ModeChoiceView::confirm);
    stack->addWidget(m_continue, 0, Qt::AlignLeft);
    auto* next = new ThemedLabel(QStringLiteral("Далее — скачивание модели, разрешение микрофона и автовставка по Ctrl+Alt+Пробел."),
        12, QFont::Normal, Palette::secondary, page);
    next->setWordWrap(true);
    stack->addWidget(next);
    stack->addStretch(1);

    connect(model, &AppModel::selectedModelChanged, this, &ModeChoiceView::refresh);
    // Refreshed on these changes as well, since refresh also sets each row's enabled state from
    // canChangeModel.
    for (auto signal : {&AppModel::downloadingChanged, &AppModel::finishingChanged, &AppModel::phaseChanged})
        connect(model, signal, this, &ModeChoiceView::refresh);
    refresh();
}

void ModeChoiceView::refresh()
{
    if (!m_model)
        return;
    const bool canChange = m_model->canChangeModel();
    for (auto choice : allLocalModels) {
        const bool selected = choice == m_model->selectedModel();
        m_marks[int(choice)]->setSymbol(selected ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("circle"));
        // While the model cannot be changed every row is disabled, so neither a click nor a toggle
        // reaches selectModel.
        m_rows[int(choice)]->setEnabled(canChange);
        m_refreshing = true;
        m_rows[int(choice)]->setChecked(selected);
        m_refreshing = false;
    }
}

void ModeChoiceView::confirm()
{
    // save comes last, after both the local choice and the section are set.
    m_model->setLocalSelected(true);
    m_model->setSection(Section::settings);
    m_model->save();
}
