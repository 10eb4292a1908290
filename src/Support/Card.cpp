/*
 * Paints a rounded rectangle filled with the tint or the card colour, then a 1 px line-coloured
 * stroke from Theme::innerStroke. A drop shadow effect sits under it. Children go into a vertical
 * layout padded on every side.
 */
#include "Support/Card.h"

#include "Support/Palette.h"
#include "Support/Theme.h"

#include <QGraphicsDropShadowEffect>
#include <QPainter>
#include <QVBoxLayout>

namespace {
constexpr qreal radius = 14;
constexpr int padding = 18;
}

Card::Card(bool highlighted, QWidget* parent)
    : QFrame(parent)
    , m_layout(new QVBoxLayout(this))
    , m_highlighted(highlighted)
{
    m_layout->setContentsMargins(padding, padding, padding, padding);
    m_layout->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    setFrameShape(QFrame::NoFrame);
    // The shadow falls outside the card's own rectangle, which a widget cannot paint itself.
    auto* shadow = new QGraphicsDropShadowEffect(this);
    // 0.035 × 255 = 8.925, which rounds to an alpha of 9.
    shadow->setColor(QColor(0, 0, 0, qRound(0.035 * 255)));
    shadow->setBlurRadius(10);
    shadow->setOffset(0, 2);
    setGraphicsEffect(shadow);
}

void Card::setHighlighted(bool highlighted)
{
    // An unchanged value skips the repaint.
    if (m_highlighted == highlighted)
        return;
    m_highlighted = highlighted;
    update();
}

QColor Card::fill() const
{
    return m_highlighted ? Palette::tint() : Palette::card();
}

void Card::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = rect();
    // The stroke is drawn after the fill so the line sits on top of it.
    painter.fillPath(Theme::continuousRect(box, radius), fill());
    painter.setPen(QPen(Palette::line(), 1));
    painter.drawPath(Theme::innerStroke(box, radius));
}
