#include "Support/ToggleSwitch.h"

#include "Support/Palette.h"
#include "Support/Theme.h"

#include <QPainter>

ToggleSwitch::ToggleSwitch(QWidget* parent)
    : QAbstractButton(parent)
{
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void ToggleSwitch::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(isEnabled() ? 1.0 : 0.5);
    const QRectF track = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal radius = track.height() / 2;
    QPainterPath capsule;
    capsule.addRoundedRect(track, radius, radius);
    // On: a filled track with a white knob. Off: the pale track alone would vanish into the
    // card, so it carries an outline and a knob in the secondary colour, both legible on it.
    const bool on = isChecked();
    painter.fillPath(capsule, on ? Theme::mark() : Palette::line());
    // Focus shows as a ring inside the track's edge: white on the filled track, a heavier
    // outline in the mark colour on the empty one.
    if (!on || hasFocus()) {
        const qreal width = on ? 1.5 : (hasFocus() ? 2.5 : 1.5);
        QColor ring = on ? QColor(Qt::white) : (hasFocus() ? Theme::mark() : Palette::secondary());
        painter.setPen(QPen(ring, width));
        painter.drawPath(Theme::innerStroke(track, radius, width));
    }
    const qreal knob = track.height() - 4;
    const qreal x = on ? track.right() - 2 - knob : track.left() + 2;
    painter.setPen(Qt::NoPen);
    if (on) {
        painter.setBrush(QColor(0, 0, 0, 40));
        painter.drawEllipse(QRectF(x, track.top() + 2.5, knob, knob));
    }
    painter.setBrush(on ? QColor(Qt::white) : Palette::secondary());
    // The empty track's knob is a little smaller, so it stays clear of the outline.
    const qreal inset = on ? 0 : 1.5;
    painter.drawEllipse(QRectF(x, track.top() + 2, knob, knob).adjusted(inset, inset, -inset, -inset));
}
