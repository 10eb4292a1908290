/*
 * Draws a shared SVG, loaded once from resources on the first paint, scaled to fit the widget with
 * its aspect ratio kept and centred; nothing is drawn if it failed to load.
 */
#include "Support/HeroWaves.h"

#include <QPainter>
#include <QSvgRenderer>

namespace {
QSvgRenderer& ribbons()
{
    static QSvgRenderer renderer(QStringLiteral(":/HeroRibbons.svg"));
    return renderer;
}
}

HeroWaves::HeroWaves(QWidget* parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void HeroWaves::paintEvent(QPaintEvent*)
{
    QSvgRenderer& renderer = ribbons();
    if (!renderer.isValid())
        return;
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    const QSizeF drawn = QSizeF(renderer.defaultSize()).scaled(QSizeF(size()), Qt::KeepAspectRatio);
    renderer.render(&painter, QRectF(QPointF((width() - drawn.width()) / 2, (height() - drawn.height()) / 2), drawn));
}
