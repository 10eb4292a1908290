/*
 * A label whose text or symbol colour comes from a callback that runs again on every palette
 * change. A text label writes that colour into its own palette. A symbol label, made by symbol(),
 * shows a tinted square pixmap instead and leaves its palette untouched.
 */
#include "Support/ThemedLabel.h"

#include "Support/Theme.h"

#include <QEvent>

ThemedLabel::ThemedLabel(const QString& text, qreal pixelSize, QFont::Weight weight, Color color, QWidget* parent)
    : QLabel(text, parent)
    , m_color(std::move(color))
{
    setFont(Theme::font(pixelSize, weight));
    // Plain text keeps text that looks like markup from being interpreted.
    setTextFormat(Qt::PlainText);
    recolor();
}

ThemedLabel* ThemedLabel::symbol(const QString& name, int pixelSize, Color color, QWidget* parent)
{
    auto* label = new ThemedLabel(QString(), pixelSize, QFont::Normal, std::move(color), parent);
    // The size is set before setSymbol, because the constructor's recolor ran with no symbol and
    // the pixmap size is taken from here.
    label->m_symbolSize = pixelSize;
    label->setFixedSize(pixelSize, pixelSize);
    label->setAlignment(Qt::AlignCenter);
    label->setSymbol(name);
    return label;
}

void ThemedLabel::setColor(Color color)
{
    m_color = std::move(color);
    recolor();
}

void ThemedLabel::setSymbol(const QString& name)
{
    m_symbol = name;
    recolor();
}

void ThemedLabel::changeEvent(QEvent* event)
{
    // The label's own colour change is a palette change too; it needs no second round.
    if (event->type() == QEvent::PaletteChange && !m_recoloring)
        recolor();
    QLabel::changeEvent(event);
}

void ThemedLabel::recolor()
{
    const QColor color = m_color();
    // A symbol label returns before touching its palette, so its palette changes always lead to a
    // recolor.
    if (!m_symbol.isEmpty()) {
        setPixmap(Theme::symbol(m_symbol, color, m_symbolSize));
        return;
    }
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    // The flag stops the PaletteChange raised by setPalette from re-entering recolor.
    m_recoloring = true;
    setPalette(palette);
    m_recoloring = false;
}
