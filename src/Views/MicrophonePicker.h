#pragma once

#include <QComboBox>

// The settings' microphone picker. A device name too long for the box is cut with "…" where
// the box shows it; the whole name is the box's tooltip and accessible description. Names ask
// for no width of their own: however long, the box keeps to the width its row gives it, and
// the page to its window.
class MicrophonePicker : public QComboBox {
    Q_OBJECT
public:
    explicit MicrophonePicker(QWidget* parent = nullptr);

    // The chosen name as the box shows it at its present width.
    QString shownText() const;
    // Call after the items or the choice changed with the box's signals blocked.
    void followChoice();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QRect textRect() const;
};
