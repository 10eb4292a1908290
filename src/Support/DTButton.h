#pragma once

#include <QPushButton>

class QVariantAnimation;

// The windows' button: filled with the accent (primary) or outlined on the card colour
// (secondary). Painted by itself so that it follows the palette in both appearances.
class DTButton : public QPushButton {
    Q_OBJECT
public:
    DTButton(const QString& text, bool primary, QWidget* parent = nullptr);

    bool isPrimary() const { return m_primary; }
    void setPrimary(bool primary);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // The opacity of the accent gradient's first stop: 0.5 disabled, 0.78 pressed, 1 otherwise.
    static qreal gradientOpacity(bool enabled, bool pressed);
    // Where the pressed change stands now, 0 (released) to 1 (pressed).
    qreal pressAmount() const { return m_press; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void animatePress(bool down);
    bool m_primary;
    qreal m_press = 0;
    QVariantAnimation* m_animation;
};
