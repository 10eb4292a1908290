/*
 * Paints a frameless QFrame as a filled rounded shape, optionally stroked inside its edge.
 * section() wraps an owner in such a card and hands back the padded layout that will hold its
 * rows.
 */
#include "Support/RoundedPanel.h"

#include "Support/Palette.h"
#include "Support/Theme.h"

#include <QPainter>
#include <QVBoxLayout>

RoundedPanel::RoundedPanel(qreal radius, std::function<QColor()> fill, bool stroked, QWidget* parent)
    : QFrame(parent)
    , m_radius(radius)
    , m_fill(std::move(fill))
    , m_stroked(stroked)
{
    setFrameShape(QFrame::NoFrame);
}

QVBoxLayout* RoundedPanel::section(QWidget* owner, int spacing)
{
    auto* outer = new QVBoxLayout(owner);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* card = new RoundedPanel(12, &Palette::card, false, owner);
    outer->addWidget(card);
    auto* rows = new QVBoxLayout(card);
    rows->setContentsMargins(16, 16, 16, 16);
    rows->setSpacing(spacing);
    return rows;
}

void RoundedPanel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = rect();
    // The fill function is called on every paint, so passing &Palette::card, as section() does,
    // follows the appearance now in force.
    painter.fillPath(Theme::continuousRect(box, m_radius), m_fill());
    if (m_stroked) {
        painter.setPen(QPen(Palette::line(), 1));
        painter.drawPath(Theme::innerStroke(box, m_radius));
    }
}
