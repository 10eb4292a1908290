/*
 * A flat push button painted by hand: an optional tinted icon followed by the text, in a colour
 * supplied by a callback or else the accent. tint() rebuilds the icon whenever the symbol, the
 * colour or the palette changes, because the icon is made in a single colour. Hover state set by
 * enter and leave drives the underline.
 */
#include "Support/LinkButton.h"

#include "Support/Palette.h"
#include "Support/Theme.h"

#include <QEvent>
#include <QPainter>

namespace {
constexpr int symbolSize = 14;
// Between the symbol and the title, as a tool button leaves it.
constexpr int symbolGap = 4;
}

LinkButton::LinkButton(const QString& text, qreal pixelSize, QWidget* parent)
    : QPushButton(text, parent)
{
    setFont(Theme::font(pixelSize, QFont::Normal));
    setCursor(Qt::PointingHandCursor);
    setFlat(true);
    setAutoDefault(false);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void LinkButton::setSymbol(const QString& symbol)
{
    m_symbol = symbol;
    tint();
    // The size hint depends on whether a symbol is present, so layouts must be told.
    updateGeometry();
}

void LinkButton::setColor(Color color)
{
    m_color = std::move(color);
    tint();
    update();
}

void LinkButton::tint()
{
    setIcon(m_symbol.isEmpty() ? QIcon() : Theme::icon(m_symbol, color()));
}

void LinkButton::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::PaletteChange)
        tint();
    QPushButton::changeEvent(event);
}

QSize LinkButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    const int lead = m_symbol.isEmpty() ? 0 : symbolSize + symbolGap;
    // The extra 2 px leave one pixel on each side for the focus rectangle drawn at the edge; a 60
    // px title with a symbol asks for 14 + 4 + 60 + 2 = 80.
    return {lead + metrics.horizontalAdvance(text()) + 2, std::max(metrics.height(), m_symbol.isEmpty() ? 0 : symbolSize) + 2};
}

QColor LinkButton::color() const
{
    if (m_color)
        return m_color();
    QColor color = Palette::accent();
    if (Theme::isDark())
        color = color.lighter(170); // the dark accent is too deep to read as text on the dark cards
    return color;
}

void LinkButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QFont font = this->font();
    // Underlines on hover only while enabled, and keeps any underline the font already has.
    font.setUnderline(font.underline() || (m_hover && isEnabled()));
    painter.setFont(font);
    QColor color = this->color();
    if (!isEnabled())
        color.setAlphaF(0.5f);
    else if (isDown())
        color.setAlphaF(0.7f);
    QRect area = rect().adjusted(1, 1, -1, -1);
    if (!m_symbol.isEmpty()) {
        const QRect symbol(area.left(), area.top() + (area.height() - symbolSize) / 2, symbolSize, symbolSize);
        // The icon was tinted at full strength, so the dimmed or pressed alpha is applied as
        // painter opacity instead.
        painter.setOpacity(color.alphaF());
        icon().paint(&painter, symbol);
        painter.setOpacity(1);
        area.setLeft(symbol.right() + 1 + symbolGap);
    }
    painter.setPen(color);
    painter.drawText(area, Qt::AlignLeft | Qt::AlignVCenter, text());
    if (hasFocus()) {
        painter.setPen(QPen(Theme::mark(), 1, Qt::DotLine));
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }
}

void LinkButton::enterEvent(QEnterEvent* event)
{
    m_hover = true;
    update();
    QPushButton::enterEvent(event);
}

void LinkButton::leaveEvent(QEvent* event)
{
    m_hover = false;
    update();
    QPushButton::leaveEvent(event);
}
