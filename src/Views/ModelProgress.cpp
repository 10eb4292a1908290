/*
 * Draws a QProgressBar either as a rounded determinate bar over the range 0 to 1000 or, when the
 * range is 0 to 0, as a 16-pixel ring with a 100-degree arc that a 60 ms timer turns by 30 degrees
 * per tick. setFraction maps a fraction onto that range, setIndeterminate switches between the two
 * ranges and starts or stops the timer, and sizeHint and paintEvent both tell the mode from the
 * maximum being 0.
 */
#include "Views/ModelProgress.h"

#include "Support/Contrast.h"
#include "Support/Palette.h"
#include "Support/Theme.h"

#include <QPainter>
#include <algorithm>
#include <QTimer>
#include <cmath>

namespace {
constexpr int steps = 1000;
constexpr int barHeight = 6;
constexpr int spinnerSide = 16;
}

ModelProgress::ModelProgress(QWidget* parent)
    : QProgressBar(parent)
    , m_spin(new QTimer(this))
{
    setRange(0, steps);
    setValue(0);
    setTextVisible(false);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_spin->setInterval(60);
    connect(m_spin, &QTimer::timeout, this, [this] {
        // 30 degrees every 60 ms makes a full turn in 12 ticks, 720 ms.
        m_angle = (m_angle + 30) % 360;
        update();
    });
}

void ModelProgress::setFraction(double fraction)
{
    if (!std::isfinite(fraction))
        fraction = 0;
    // Example: 0.4567 × 1000 = 456.7, rounded to 457; 1.2 clamps to 1 and gives 1000; NaN or an
    // infinity was set to 0 above and gives 0.
    setValue(int(std::lround(std::clamp(fraction, 0.0, 1.0) * steps)));
}

void ModelProgress::setIndeterminate(bool indeterminate)
{
    // Setting the mode it already has does nothing.
    if (indeterminate == isIndeterminate())
        return;
    if (indeterminate) {
        setRange(0, 0);
        // With reduced motion the timer never starts, so the arc stays still at its last angle.
        if (!Theme::reduceMotion())
            m_spin->start();
    } else {
        m_spin->stop();
        setRange(0, steps);
    }
    // The size hint changes between 16 by 16 and 200 by 6, so the layout must ask for it again.
    updateGeometry();
    update();
}

QSize ModelProgress::sizeHint() const
{
    return isIndeterminate() ? QSize(spinnerSide, spinnerSide) : QSize(200, barHeight);
}

void ModelProgress::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // What is done reads against the track it runs on.
    const QColor doneColour = Contrast::legibleOn(Theme::mark(), Palette::line());
    if (isIndeterminate()) {
        const qreal pen = 2;
        // A 12-pixel square inset by the pen width, centred vertically, so the 2-pixel stroke
        // stays inside the 16-pixel side.
        const QRectF circle(pen, (height() - spinnerSide) / 2.0 + pen, spinnerSide - 2 * pen, spinnerSide - 2 * pen);
        painter.setPen(QPen(Palette::line(), pen));
        painter.drawEllipse(circle);
        painter.setPen(QPen(doneColour, pen, Qt::SolidLine, Qt::RoundCap));
        // Qt arc angles are in sixteenths of a degree, counted counter-clockwise; negating the
        // angle makes the arc's start move clockwise.
        painter.drawArc(circle, -m_angle * 16, 100 * 16);
        return;
    }
    const QRectF track(0, (height() - barHeight) / 2.0, width(), barHeight);
    const qreal radius = barHeight / 2.0;
    QPainterPath trackPath;
    trackPath.addRoundedRect(track, radius, radius);
    painter.fillPath(trackPath, Palette::line());
    // Example: value 250 on 0 to 1000 gives 0.25.
    const qreal fraction = maximum() > 0 ? double(value() - minimum()) / (maximum() - minimum()) : 0;
    if (fraction > 0) {
        QRectF done = track;
        // Never narrower than the bar is high, so a small fraction shows as a round 6-pixel dot:
        // at 200 px wide, 0.01 gives 2 px, widened to 6.
        done.setWidth(std::max(track.height(), track.width() * fraction));
        QPainterPath donePath;
        donePath.addRoundedRect(done, radius, radius);
        painter.fillPath(donePath, doneColour);
    }
}
