#include "Support/TrayGlyph.h"

#include "Support/Palette.h"

#include <QIconEngine>
#include <QPainter>
#include <QSvgRenderer>
#include <cmath>

namespace TrayGlyph {

namespace {

const QString resource = QStringLiteral(":/hicolor/symbolic/apps/dictaro-symbolic.svg");

// The largest coverage within `radius` pixels: the glyph grown by its outline.
QImage dilated(const QImage& mask, qreal radius)
{
    QImage grown(mask.size(), QImage::Format_Alpha8);
    grown.fill(0);
    const int reach = int(std::ceil(radius));
    for (int y = 0; y < mask.height(); ++y) {
        uchar* out = grown.scanLine(y);
        for (int x = 0; x < mask.width(); ++x) {
            int best = 0;
            for (int dy = -reach; dy <= reach; ++dy) {
                const int sy = y + dy;
                if (sy < 0 || sy >= mask.height())
                    continue;
                const uchar* in = mask.constScanLine(sy);
                for (int dx = -reach; dx <= reach; ++dx) {
                    const int sx = x + dx;
                    if (sx < 0 || sx >= mask.width())
                        continue;
                    // Pixels at the rim count by how much of them the radius covers.
                    const qreal cover = std::clamp(radius + 0.5 - std::hypot(dx, dy), 0.0, 1.0);
                    best = std::max(best, int(in[sx] * cover));
                }
            }
            out[x] = uchar(best);
        }
    }
    return grown;
}

QImage tinted(const QImage& mask, const QColor& colour)
{
    QImage image(mask.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(colour);
    QPainter painter(&image);
    painter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    painter.drawImage(0, 0, mask);
    return image;
}

QPixmap draw(const QSize& size, qreal ratio)
{
    const QSize pixels = size * ratio;
    QImage glyph(pixels, QImage::Format_Alpha8);
    glyph.fill(0);
    // The outline is about a fourteenth of the icon, 1.5 px at the usual 22 px.
    const qreal outline = std::max<qreal>(1, std::min(pixels.width(), pixels.height()) / 14.0);
    QSvgRenderer renderer(resource);
    {
        QPainter painter(&glyph);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(QPointF(0, 0), QSizeF(pixels)).adjusted(outline, outline, -outline, -outline);
        const QSizeF drawn = QSizeF(renderer.defaultSize()).scaled(box.size(), Qt::KeepAspectRatio);
        renderer.render(&painter, QRectF(box.center() - QPointF(drawn.width(), drawn.height()) / 2, drawn));
    }
    const Tones colours = tones();
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.drawImage(0, 0, tinted(dilated(glyph, outline), colours.outline));
        painter.drawImage(0, 0, tinted(glyph, colours.fill));
    }
    QPixmap pixmap = QPixmap::fromImage(image);
    pixmap.setDevicePixelRatio(ratio);
    return pixmap;
}

class Engine : public QIconEngine {
public:
    explicit Engine(QString name)
        : m_name(std::move(name))
    {
    }
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode, QIcon::State) override
    {
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        painter->drawPixmap(rect, draw(rect.size(), ratio));
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode, QIcon::State) override { return draw(size, 1.0); }
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode, QIcon::State, qreal scale) override
    {
        return draw(size, scale);
    }
    // The sizes a StatusNotifier host is offered as pixels, beside the name.
    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override
    {
        return {{16, 16}, {22, 22}, {24, 24}, {32, 32}, {48, 48}};
    }
    QString iconName() override { return m_name; }
    QIconEngine* clone() const override { return new Engine(m_name); }
    QString key() const override { return QStringLiteral("DictaroTrayGlyph"); }

private:
    QString m_name;
};

}

Tones tones()
{
    return {Palette::ink(), Palette::background()};
}

QIcon icon()
{
    // A tray host looks the name up in its own icon theme; it is offered only once the
    // symbolic icon is installed where the theme finds it.
    return QIcon(new Engine(QIcon::hasThemeIcon(symbolicName) ? symbolicName : QString()));
}

}
