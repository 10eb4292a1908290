/*
 * Shows the personal dictionary page. Two line edits and an add button send new rules to AppModel,
 * and the model's change signals redraw the rule rows and the unreadable-file warning. The view
 * never edits rules itself. Each add, toggle and remove goes to the model, and refreshRules then
 * writes the model's list back into rows kept by rule id. m_errorText carries the last refusal
 * between adds, and refreshInput is the one place that shows it and enables the button.
 */
#include "Views/DictionaryView.h"

#include "Stores/AppModel.h"
#include "Support/Card.h"
#include "Support/DTButton.h"
#include "Support/DTInput.h"
#include "Support/Palette.h"
#include "Support/Theme.h"
#include "Views/DictionaryEditorRules.h"
#include "Support/RoundedPanel.h"
#include "Support/ThemedLabel.h"
#include "Support/ToggleSwitch.h"
#include "Views/WrappingLabel.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// The trash symbol of a rule's row, tinted for the appearance in force.
class RemoveButton : public QToolButton {
public:
    // Sets the icon once at construction. It is set again on every palette change so the tint
    // follows the appearance.
    RemoveButton()
    {
        setAutoRaise(true);
        setCursor(Qt::PointingHandCursor);
        setIconSize(QSize(15, 15));
        tint();
    }

protected:
    void changeEvent(QEvent* event) override
    {
        if (event->type() == QEvent::PaletteChange)
            tint();
        QToolButton::changeEvent(event);
    }

private:
    void tint() { setIcon(Theme::icon(QStringLiteral("trash"), Palette::secondary())); }
};

} // namespace

DictionaryView::DictionaryView(AppModel* model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    column->addWidget(new ThemedLabel(QStringLiteral("Личный словарь"), 24, QFont::DemiBold, &Palette::ink));
    auto* explanation = new ThemedLabel(QStringLiteral("Исправляйте имена и термины перед копированием и вставкой. "
                                                       "Правила работают с обеими моделями и хранятся только на "
                                                       "компьютере."),
        13, QFont::Normal, &Palette::secondary);
    explanation->setWordWrap(true);
    column->addWidget(explanation);
    // Stays hidden until refreshUnreadable gives it text.
    m_unreadable = new ThemedLabel(QString(), 13, QFont::Normal, &Theme::red);
    m_unreadable->setWordWrap(true);
    // The path is there to be copied.
    m_unreadable->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(m_unreadable);
    column->addWidget(buildInputCard());
    m_empty = new ThemedLabel(DictionaryEditorRules::emptyListText(), 13, QFont::Normal, &Palette::secondary);
    m_empty->setWordWrap(true);
    column->addWidget(m_empty);
    m_rules = new QVBoxLayout;
    m_rules->setContentsMargins(0, 0, 0, 0);
    m_rules->setSpacing(16);
    column->addLayout(m_rules);
    connect(model, &AppModel::dictionaryRulesChanged, this, &DictionaryView::refreshRules);
    connect(model, &AppModel::unreadableDictionaryChanged, this, &DictionaryView::refreshUnreadable);
    // The signals cover later changes; these calls fill the page with the model's current state.
    // refreshInput needs the fields and button made in buildInputCard, so it must run after that
    // call.
    refreshUnreadable();
    refreshRules();
    refreshInput();
}

QWidget* DictionaryView::field(const QString& label, const QString& placeholder, QLineEdit*& edit)
{
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(new ThemedLabel(label, 12, QFont::Normal, &Palette::ink));
    // Written through the reference, so the caller's member (m_heard or m_written) receives the
    // new edit.
    edit = new QLineEdit;
    edit->setPlaceholderText(placeholder);
    edit->setAccessibleName(label);
    dtInput(edit);
    // Return belongs to the editor, also where a dialog would press its default button.
    edit->installEventFilter(this);
    // Each keystroke re-runs canAdd, so the button tracks whether both fields hold real text.
    connect(edit, &QLineEdit::textChanged, this, &DictionaryView::refreshInput);
    column->addWidget(edit);
    return box;
}

QWidget* DictionaryView::buildInputCard()
{
    auto* card = new Card(false);
    auto* column = new QVBoxLayout;
    column->setSpacing(12);
    card->contentLayout()->addLayout(column);

    auto* fields = new QHBoxLayout;
    fields->addWidget(field(QStringLiteral("Модель пишет"), QStringLiteral("дик таро"), m_heard), 1);
    fields->addWidget(ThemedLabel::symbol(QStringLiteral("arrow.right"), 14, &Theme::mark), 0, Qt::AlignVCenter);
    fields->addWidget(field(QStringLiteral("Заменять на"), QStringLiteral("Dictaro"), m_written), 1);
    column->addLayout(fields);

    auto* actions = new QHBoxLayout;
    actions->addWidget(new ThemedLabel(QStringLiteral("Целые слова и фразы · Регистр исходного текста не важен"), 11,
        QFont::Normal, &Palette::secondary));
    actions->addStretch(1);
    m_add = new DTButton(QStringLiteral("Добавить"), true);
    // Kept from becoming the default button so Return in a field is handled only by eventFilter.
    m_add->setAutoDefault(false);
    connect(m_add, &QPushButton::clicked, this, &DictionaryView::add);
    actions->addWidget(m_add);
    column->addLayout(actions);

    m_error = new ThemedLabel(QString(), 12, QFont::Normal, &Theme::red);
    m_error->setWordWrap(true);
    column->addWidget(m_error);
    return card;
}

void DictionaryView::add()
{
    // Repeats the button's rule, so a call reached with blank fields does nothing and leaves the
    // error as it was.
    if (!m_model || !DictionaryEditorRules::canAdd(m_heard->text(), m_written->text()))
        return;
    const bool accepted = m_model->addDictionaryRule(m_heard->text(), m_written->text());
    const DictionaryEditorRules::EditorTexts after =
        DictionaryEditorRules::afterAdd({m_heard->text(), m_written->text(), m_errorText}, accepted);
    m_heard->setText(after.heard);
    m_written->setText(after.written);
    m_errorText = after.error;
    // Re-disables the button after the fields are cleared and shows or hides the new error.
    refreshInput();
}

void DictionaryView::refreshInput()
{
    m_add->setEnabled(DictionaryEditorRules::canAdd(m_heard->text(), m_written->text()));
    m_error->setText(m_errorText);
    m_error->setAccessibleName(m_errorText);
    // Hidden while empty so the card keeps no blank gap.
    m_error->setVisible(!m_errorText.isEmpty());
}

void DictionaryView::refreshUnreadable()
{
    const QString text = m_model ? DictionaryEditorRules::unreadableText(m_model->unreadableDictionary()) : QString();
    m_unreadable->setText(text);
    m_unreadable->setAccessibleName(text);
    m_unreadable->setVisible(!text.isEmpty());
}

bool DictionaryView::eventFilter(QObject* watched, QEvent* event)
{
    // Only the two fields are handled here. Every other object and event goes on to the base
    // filter.
    if (event->type() == QEvent::KeyPress && (watched == m_heard || watched == m_written)) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // Return after the replacement adds the rule, as "Добавить" would; after the first
            // field it adds nothing.
            if (watched == m_written && m_add->isEnabled())
                add();
            // Consumed in both fields, even when nothing was added, so Return never reaches a
            // dialog's default button.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

DictionaryView::Row DictionaryView::buildRow(const QUuid& id)
{
    Row row;
    // Every widget of the row is created inside this panel, so deleting the panel deletes the
    // whole row. The panel has no parent until refreshRules puts it in the layout.
    auto* panel = new RoundedPanel(10, &Palette::card, false);
    row.widget = panel;
    auto* line = new QHBoxLayout(panel);
    line->setContentsMargins(14, 14, 14, 14);
    line->setSpacing(12);
    row.toggle = new ToggleSwitch;
    // The model inverts what it stores; the switch then follows the model. Toggled, not
    // clicked: assistive technology toggles a switch without a click.
    connect(row.toggle, &QAbstractButton::toggled, this, [this, id] {
        if (m_model)
            m_model->toggleDictionaryRule(id);
        refreshRules();
    });
    line->addWidget(row.toggle);
    // Long texts wrap: the phrase keeps a share of the row, the replacement takes the rest.
    row.heard = new WrappingLabel(13, QFont::Normal, &Palette::secondary, 30);
    line->addWidget(row.heard, 0, Qt::AlignVCenter);
    line->addWidget(ThemedLabel::symbol(QStringLiteral("arrow.right"), 13, &Theme::mark));
    row.written = new WrappingLabel(13, QFont::Medium, &Palette::ink, 30);
    line->addWidget(row.written, 1, Qt::AlignVCenter);
    row.remove = new RemoveButton;
    // Only asks the model. The row stays until refreshRules runs and no longer finds the id.
    connect(row.remove, &QToolButton::clicked, this, [this, id] {
        if (m_model)
            m_model->removeDictionaryRule(id);
    });
    line->addWidget(row.remove);
    return row;
}

void DictionaryView::refreshRules()
{
    if (!m_model)
        return;
    const QList<DictionaryRule>& rules = m_model->dictionaryRules();
    // Rows are kept by the rule's id, so a switch keeps its focus when the list is written back.
    QHash<QUuid, Row> kept;
    for (const DictionaryRule& rule : rules) {
        // A duplicated id gets a single row, filled from its first occurrence.
        if (kept.contains(rule.id))
            continue;
        Row row = m_rows.contains(rule.id) ? m_rows.take(rule.id) : buildRow(rule.id);
        {
            // Without the blocker, setChecked would emit toggled, which calls toggleDictionaryRule
            // and flips the rule again.
            const QSignalBlocker quiet(row.toggle);
            row.toggle->setChecked(rule.enabled);
        }
        row.toggle->setAccessibleName(DictionaryEditorRules::toggleName(rule.heard));
        row.heard->setText(rule.heard);
        row.written->setText(rule.written);
        row.remove->setAccessibleName(DictionaryEditorRules::removeName(rule.heard));
        row.remove->setToolTip(DictionaryEditorRules::removeName(rule.heard));
        kept.insert(rule.id, row);
    }
    for (const Row& gone : std::as_const(m_rows)) {
        m_rules->removeWidget(gone.widget);
        gone.widget->hide();
        gone.widget->deleteLater(); // its trash button may be the sender right now
    }
    // From here, m_rows holds exactly the ids present in the current list.
    m_rows = kept;
    int position = 0;
    // Moves each row to its list position. For example, with the layout at B, A and the list at A,
    // B: A sits at 1, which is not below 0, so it moves to 0; then B moves to 1. A repeated id is
    // already placed below position, so it is skipped without advancing position.
    for (const DictionaryRule& rule : rules) {
        QWidget* widget = m_rows.value(rule.id).widget;
        if (m_rules->indexOf(widget) >= 0 && m_rules->indexOf(widget) < position)
            continue; // a repeated id
        m_rules->removeWidget(widget);
        m_rules->insertWidget(position++, widget);
    }
    m_empty->setVisible(rules.isEmpty());
    // Rows made now would join the end of the window's Tab order: they come after "Добавить",
    // in the order of the list, as they show.
    QWidget* previous = m_add;
    // Walks the layout rather than the hash, because the hash's iteration order is arbitrary while
    // the layout holds the list order.
    for (int i = 0; i < m_rules->count(); ++i) {
        const auto row = std::find_if(m_rows.cbegin(), m_rows.cend(),
            [widget = m_rules->itemAt(i)->widget()](const Row& candidate) { return candidate.widget == widget; });
        if (row == m_rows.cend())
            continue;
        // Chains the add button, then each row's switch and its remove button, then the next row's
        // switch.
        QWidget::setTabOrder(previous, row->toggle);
        QWidget::setTabOrder(row->toggle, row->remove);
        previous = row->remove;
    }
}

// Returns nullptr when no row exists for the id.
ToggleSwitch* DictionaryView::ruleSwitch(const QUuid& id) const
{
    return m_rows.contains(id) ? m_rows.value(id).toggle : nullptr;
}

QToolButton* DictionaryView::ruleRemoveButton(const QUuid& id) const
{
    return m_rows.contains(id) ? m_rows.value(id).remove : nullptr;
}
