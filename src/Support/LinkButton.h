#pragma once

#include <QPushButton>
#include <functional>

// A link-style button: its title (after a symbol of the icon set where it has one) in the
// accent colour without a frame, underlined while the pointer is over it.
class LinkButton : public QPushButton {
    Q_OBJECT
public:
    using Color = std::function<QColor()>;

    explicit LinkButton(const QString& text, qreal pixelSize = 13, QWidget* parent = nullptr);

    // The symbol is the button's icon, in the title's colour.
    void setSymbol(const QString& symbol);
    // A colour of the palette in place of the accent.
    void setColor(Color color);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QColor color() const;
    void tint();
    bool m_hover = false;
    QString m_symbol;
    Color m_color;
};
