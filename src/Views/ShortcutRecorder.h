#pragma once

#include "Platform/Shortcuts.h"

#include <QPushButton>
#include <QWidget>

class QLabel;

// The field that records one named shortcut. A click arms it; the next key pressed with at
// least one of Ctrl, Alt or Super (or a function key alone) becomes the shortcut, stored and
// grabbed at once. Escape keeps the old shortcut, Backspace or Delete clears it. While armed
// the field holds the whole keyboard, so even a combination grabbed by this application
// reaches it instead of starting what that combination starts.
class ShortcutRecorderField : public QPushButton {
    Q_OBJECT
public:
    ShortcutRecorderField(Shortcuts* shortcuts, const QString& name, QWidget* parent = nullptr);

    bool isRecording() const { return m_recording; }
    void setRecording(bool recording);
    // The text shown while not recording: the shortcut, "Не задано", or what keeps it from working.
    QString currentText() const;
    // Shows what is stored now, which another editor may have changed meanwhile.
    void refresh();
    QSize sizeHint() const override;

signals:
    void recordingChanged(bool recording);
    void shortcutChanged();

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void store(std::optional<KeyboardShortcut> shortcut);

    Shortcuts* m_shortcuts;
    QString m_name;
    bool m_recording = false;
    // Modifiers held so far while recording, shown before the key comes.
    uint32_t m_heldModifiers = 0;
};

// The recorder control: a text label and the field.
class ShortcutRecorder : public QWidget {
    Q_OBJECT
public:
    ShortcutRecorder(Shortcuts* shortcuts, const QString& name, const QString& label, QWidget* parent = nullptr);

    ShortcutRecorderField* field() const { return m_field; }

signals:
    void shortcutChanged();

private:
    QLabel* m_label;
    ShortcutRecorderField* m_field;
};
