/*
 * Implements the shortcut recording field and the labelled row around it. A click arms the field.
 * Arming focuses it and grabs the keyboard, event() routes every key to keyPressEvent, and a
 * usable combination is written into Shortcuts through store(). store() disarms the field and
 * emits shortcutChanged, which the row forwards. Focus loss (except to a popup), hiding, Escape
 * and a second click all disarm without storing. The visible text comes from refresh(), which
 * shows held modifiers while armed and the stored shortcut otherwise.
 */
#include "Views/ShortcutRecorder.h"

#include <QFocusEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

namespace {

// These keys only change modifier state. Pressing or releasing one updates the held-modifier text
// instead of ending the recording. Caps Lock and Num Lock are listed too, so they never become the
// shortcut.
bool isModifierKey(int key)
{
    switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
        return true;
    default:
        return false;
    }
}

} // namespace

ShortcutRecorderField::ShortcutRecorderField(Shortcuts* shortcuts, const QString& name, QWidget* parent)
    : QPushButton(parent)
    , m_shortcuts(shortcuts)
    , m_name(name)
{
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setAutoDefault(false);
    setDefault(false);
    // The click toggles the field. A second click while armed disarms it and leaves the stored
    // shortcut as it was.
    connect(this, &QPushButton::clicked, this, [this] { setRecording(!m_recording); });
    refresh();
}

QString ShortcutRecorderField::currentText() const
{
    // A missing Shortcuts object and an unset shortcut both read "Не задано".
    if (!m_shortcuts || !m_shortcuts->shortcut(m_name))
        return QStringLiteral("Не задано");
    const QString text = m_shortcuts->displayText(m_name);
    if (!m_shortcuts->isAvailable(m_name))
        return text + QStringLiteral(" (занято другим приложением)");
    return text;
}

void ShortcutRecorderField::refresh()
{
    if (m_recording) {
        // With Ctrl held, the field shows the modifiers' text followed by "…". With nothing held,
        // it shows the prompt.
        const QString held = Shortcuts::modifiersText(m_heldModifiers);
        setText(held.isEmpty() ? QStringLiteral("Нажмите сочетание…") : held + QStringLiteral("…"));
    } else {
        setText(currentText());
    }
    // The accessible description always names the stored shortcut, even while the visible text is
    // the recording prompt.
    setAccessibleDescription(currentText());
    update();
}

void ShortcutRecorderField::setRecording(bool recording)
{
    // Arming without a Shortcuts object is refused. Disarming is always allowed.
    if (recording && !m_shortcuts)
        return;
    // Repeated calls with the same state return early, so the grab or release and the
    // recordingChanged signal happen once per change.
    if (m_recording == recording)
        return;
    m_recording = recording;
    // Held modifiers are cleared both ways, so a stale state never shows on the next arming.
    m_heldModifiers = 0;
    if (recording) {
        setFocus(Qt::OtherFocusReason);
        // The grab sends the application's keyboard input to this field until releaseKeyboard runs
        // on disarming.
        grabKeyboard();
    } else {
        releaseKeyboard();
    }
    refresh();
    emit recordingChanged(recording);
}

void ShortcutRecorderField::store(std::optional<KeyboardShortcut> shortcut)
{
    // std::nullopt clears the shortcut. Disarming then releases the grab and emits
    // recordingChanged(false) before shortcutChanged.
    m_shortcuts->setShortcut(m_name, shortcut);
    setRecording(false);
    refresh();
    emit shortcutChanged();
}

bool ShortcutRecorderField::event(QEvent* event)
{
    // While recording every key belongs to the field: no Tab focus move, no dialog's Return
    // or Escape, no window shortcut.
    if (m_recording && event->type() == QEvent::ShortcutOverride) {
        event->accept();
        return true;
    }
    if (m_recording && event->type() == QEvent::KeyPress) {
        // Going straight to keyPressEvent skips QPushButton's handling, where Tab would move the
        // focus and Space would press the button.
        keyPressEvent(static_cast<QKeyEvent*>(event));
        return true;
    }
    return QPushButton::event(event);
}

void ShortcutRecorderField::keyPressEvent(QKeyEvent* event)
{
    if (!m_recording) {
        QPushButton::keyPressEvent(event);
        return;
    }
    event->accept();
    const int key = event->key();
    const uint32_t modifiers = Shortcuts::modifierFlags(event->modifiers());
    if (isModifierKey(key)) {
        m_heldModifiers = modifiers;
        refresh();
        return;
    }
    // Escape cancels only without modifiers. Ctrl+Escape goes on to be checked as a shortcut.
    if (modifiers == 0 && key == Qt::Key_Escape) {
        setRecording(false);
        return;
    }
    if (modifiers == 0 && (key == Qt::Key_Backspace || key == Qt::Key_Delete)) {
        store(std::nullopt);
        return;
    }
    const KeyboardShortcut pressed = m_shortcuts->keyOf(*event);
    // A combination that is not usable leaves the field armed and waiting for another key.
    if (!Shortcuts::usableAsShortcut(pressed))
        return;
    store(pressed);
}

void ShortcutRecorderField::keyReleaseEvent(QKeyEvent* event)
{
    if (!m_recording) {
        QPushButton::keyReleaseEvent(event);
        return;
    }
    event->accept();
    // The event's state still contains the modifier being released. For example, releasing Ctrl
    // while holding Ctrl+Alt reports Ctrl|Alt; masking out Ctrl leaves Alt. Only Shift, Control,
    // Alt and Meta map to a flag. Other modifier keys remove nothing.
    m_heldModifiers = Shortcuts::modifierFlags(event->modifiers());
    if (isModifierKey(event->key())) {
        // The released modifier is still in the event's state.
        const uint32_t released = Shortcuts::modifierFlags(
            event->key() == Qt::Key_Shift         ? Qt::ShiftModifier
                : event->key() == Qt::Key_Control ? Qt::ControlModifier
                : event->key() == Qt::Key_Alt     ? Qt::AltModifier
                : event->key() == Qt::Key_Meta    ? Qt::MetaModifier
                                                  : Qt::NoModifier);
        m_heldModifiers &= ~released;
    }
    refresh();
}

void ShortcutRecorderField::focusOutEvent(QFocusEvent* event)
{
    // Another window or field took the focus: the keyboard is let go and nothing changes.
    if (event->reason() != Qt::PopupFocusReason)
        setRecording(false);
    QPushButton::focusOutEvent(event);
}

void ShortcutRecorderField::showEvent(QShowEvent* event)
{
    // A sheet is built once and shown again: the shortcut may have changed while it was away.
    refresh();
    QPushButton::showEvent(event);
}

void ShortcutRecorderField::hideEvent(QHideEvent* event)
{
    // A hidden field never keeps the keyboard grab.
    setRecording(false);
    QPushButton::hideEvent(event);
}

QSize ShortcutRecorderField::sizeHint() const
{
    const QFontMetrics metrics(font());
    // The width is at least 220 pixels, or the text's width plus 32. The height is the font height
    // plus 18.
    return QSize(std::max(220, metrics.horizontalAdvance(text()) + 32), metrics.height() + 18);
}

void ShortcutRecorderField::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette& colours = palette();
    // The half-pixel inset puts the 1-pixel border on pixel centres so it is not clipped at the
    // edges.
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(frame, 8, 8);
    painter.fillPath(shape, colours.color(QPalette::Base));
    QPen border(m_recording || hasFocus() ? colours.color(QPalette::Highlight) : colours.color(QPalette::Mid));
    // An armed field gets a 2-pixel highlight border, a focused one a 1-pixel highlight, and
    // otherwise the border uses the Mid colour.
    border.setWidthF(m_recording ? 2 : 1);
    painter.setPen(border);
    painter.drawPath(shape);
    painter.setPen(m_recording ? colours.color(QPalette::PlaceholderText) : colours.color(QPalette::Text));
    // The text is kept 12 pixels from each side, on a single centred line.
    painter.drawText(rect().adjusted(12, 0, -12, 0), Qt::AlignCenter | Qt::TextSingleLine, text());
}

ShortcutRecorder::ShortcutRecorder(Shortcuts* shortcuts, const QString& name, const QString& label, QWidget* parent)
    : QWidget(parent)
    , m_label(new QLabel(label, this))
    , m_field(new ShortcutRecorderField(shortcuts, name, this))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    row->addWidget(m_label);
    row->addWidget(m_field, 1);
    // The buddy lets the label's mnemonic move the focus to the field.
    m_label->setBuddy(m_field);
    m_field->setAccessibleName(label);
    connect(m_field, &ShortcutRecorderField::shortcutChanged, this, &ShortcutRecorder::shortcutChanged);
}
