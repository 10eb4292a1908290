/*
 * Shows a fixed-size sheet where the dictation shortcut is recorded through a ShortcutRecorder
 * bound to the model's Shortcuts. Showing the sheet marks the model as editing the shortcut.
 * Hiding it, or destroying it while visible, clears that mark and rewrites the model's shortcut
 * label from what is stored. The label is built the same way the field builds its own text: "Не
 * задано", the shortcut, or the shortcut with the note that another application holds it.
 */
#include "Views/ShortcutEditor.h"

#include "Views/ShortcutRecorder.h"
#include "Platform/Shortcuts.h"
#include "Stores/AppModel.h"
#include "Support/DTButton.h"
#include "Support/PageHeader.h"
#include "Support/Palette.h"
#include "Support/ScreenFit.h"
#include "Support/Theme.h"
#include "Support/ThemedLabel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QShowEvent>
#include <QVBoxLayout>

ShortcutEditor::ShortcutEditor(AppModel* model, QWidget* parent)
    : QDialog(parent)
    , m_model(model)
{
    setWindowTitle(QStringLiteral("Сочетание клавиш"));
    setWindowModality(Qt::WindowModal);

    auto* body = new QVBoxLayout(this);
    body->setContentsMargins(35, 35, 35, 35);
    body->setSpacing(22);
    // The sheet is held at its layout's size hint, so the note's fixed width below sets the
    // sheet's width.
    body->setSizeConstraint(QLayout::SetFixedSize);
    body->addWidget(new PageHeader(
        QStringLiteral("Сочетание клавиш"), QStringLiteral("Нажмите на поле и задайте удобное сочетание."), this));

    m_recorder = new ShortcutRecorder(model->shortcuts(), ShortcutName::dictation, QStringLiteral("Диктовка"), this);
    m_recorder->setFont(Theme::font(13));
    body->addWidget(m_recorder);

    auto* note = new ThemedLabel(QStringLiteral("Удерживайте для записи или выберите режим переключения в настройках. "
                                                "Esc всегда отменяет обработку."),
        13, QFont::Normal, Palette::secondary, this);
    note->setWordWrap(true);
    // 520 minus the two 35-pixel side margins gives 450, the content width of a 520-pixel sheet.
    note->setFixedWidth(520 - 70);
    body->addWidget(note);

    auto* buttons = new QHBoxLayout;
    m_default = new DTButton(QStringLiteral("По умолчанию"), false, this);
    // The reset button never becomes default, so Return goes to m_done, which is made default
    // below.
    m_default->setAutoDefault(false);
    connect(m_default, &QPushButton::clicked, this, &ShortcutEditor::resetToDefault);
    buttons->addWidget(m_default);
    buttons->addStretch(1);
    m_done = new DTButton(QStringLiteral("Готово"), true, this);
    m_done->setMinimumHeight(36);
    m_done->setDefault(true);
    // The hide caused by accept also runs finishEditing, which refreshes the label a second time
    // from the same stored shortcut.
    connect(m_done, &QPushButton::clicked, this, [this] {
        refreshLabel();
        accept();
    });
    buttons->addWidget(m_done);
    body->addLayout(buttons);
    ScreenFit::install(this);
}

void ShortcutEditor::resetToDefault()
{
    // Without a Shortcuts object nothing is reset, but the field is still disarmed and redrawn.
    if (Shortcuts* shortcuts = m_model->shortcuts())
        shortcuts->reset(ShortcutName::dictation);
    // Disarming first releases the field's keyboard grab, so the redrawn field shows the restored
    // shortcut rather than the recording prompt.
    m_recorder->field()->setRecording(false);
    refreshLabel();
    m_recorder->field()->refresh();
}

void ShortcutEditor::refreshLabel()
{
    // m_model is a QPointer. Once the model is destroyed, the label is left alone.
    if (!m_model)
        return;
    Shortcuts* shortcuts = m_model->shortcuts();
    if (!shortcuts || !shortcuts->shortcut(ShortcutName::dictation)) {
        m_model->setShortcutLabel(QStringLiteral("Не задано"));
        return;
    }
    const QString text = shortcuts->displayText(ShortcutName::dictation);
    // The label the model keeps elsewhere says so when another application holds the keys.
    m_model->setShortcutLabel(shortcuts->isAvailable(ShortcutName::dictation)
            ? text
            : text + QStringLiteral(" (занято другим приложением)"));
}

void ShortcutEditor::showEvent(QShowEvent* event)
{
    // A minimised parent hides and shows the sheet too; only the sheet's own showing counts.
    if (m_model && !event->spontaneous())
        m_model->setEditingShortcut(true);
    QDialog::showEvent(event);
}

ShortcutEditor::~ShortcutEditor()
{
    // Taken down on screen with the window that holds it (a settings window is closed and
    // deleted): no hide event reaches this class any more.
    if (isVisible())
        finishEditing();
}

void ShortcutEditor::hideEvent(QHideEvent* event)
{
    QDialog::hideEvent(event);
    // Spontaneous hides come from the window system, for example a minimised parent. Those leave
    // the editing mark on.
    if (!event->spontaneous())
        finishEditing();
}

void ShortcutEditor::finishEditing()
{
    if (!m_model)
        return;
    m_model->setEditingShortcut(false);
    refreshLabel();
}

void ShortcutEditor::paintEvent(QPaintEvent*)
{
    QPainter(this).fillRect(rect(), Palette::background());
}
