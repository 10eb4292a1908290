/*
 * Paints a checkable capsule switch in palette colours: accent when on, the line colour when off,
 * with a white knob at the right or left end. The switch repaints whenever the appearance changes.
 */
#include "Views/ToggleSwitch.h"

#include "Support/Palette.h"
#include "Support/Theme.h"

#include <QPainter>

ToggleSwitch::ToggleSwitch(QWidget* parent)
    : QAbstractButton(parent)
{
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Colours are read from Palette at paint time, so a repaint is all an appearance change needs.
    connect(&Theme::instance(), &Theme::appearanceChanged, this, qOverload<>(&QWidget::update));
}

void ToggleSwitch::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(isEnabled() ? 1.0 : 0.5);
    const QRectF track = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // A corner radius of half the height turns the rectangle into a capsule.
    const qreal radius = track.height() / 2;
    QPainterPath capsule;
    capsule.addRoundedRect(track, radius, radius);
    painter.fillPath(capsule, isChecked() ? Palette::accent() : Palette::line());
    if (hasFocus()) {
        painter.setPen(QPen(Palette::accent(), 1.5));
        painter.drawPath(capsule);
    }
    // The knob sits 2 pixels inside the track. For a 22-pixel-high widget the track is 21 pixels
    // high, so the knob is 17 pixels and starts at left + 2 or right − 19.
    const qreal knob = track.height() - 4;
    const qreal x = isChecked() ? track.right() - 2 - knob : track.left() + 2;
    painter.setPen(Qt::NoPen);
    // A translucent black disc drawn half a pixel lower, under the white knob, serves as its
    // shadow.
    painter.setBrush(QColor(0, 0, 0, 40));
    painter.drawEllipse(QRectF(x, track.top() + 2.5, knob, knob));
    painter.setBrush(Qt::white);
    painter.drawEllipse(QRectF(x, track.top() + 2, knob, knob));
}
