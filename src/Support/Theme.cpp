/*
 * Holds the process-wide appearance flag and the drawing helpers built on it. setDark records the
 * flag, rebuilds the application palette from Palette's colours, emits appearanceChanged, and then
 * sends a palette change to every existing widget. continuousRect scales a fixed table of cubic
 * curves by the radius to build smoothed corners, and innerStroke and the drawn widgets paint with
 * it. Symbols are SVG resources recoloured by painting the colour over them in SourceIn mode,
 * either lazily through an icon engine (icon) or once as a pixmap (symbol). reduceMotion prefers a
 * fixed override over the desktop setting.
 */
#include "Support/Theme.h"

#include "Platform/DesktopSettings.h"
#include "Support/Contrast.h"
#include "Support/Palette.h"

#include <QApplication>
#include <QEvent>
#include <QFile>
#include <QIconEngine>
#include <QPaintEngine>
#include <QPainter>
#include <QSvgRenderer>
#include <QWidget>
#include <optional>

Theme& Theme::instance()
{
    // Created once on first use and never deleted, so no destructor runs at exit.
    static Theme* theme = new Theme;
    return *theme;
}

void Theme::setDark(bool dark)
{
    instance().apply(dark);
}

bool Theme::isDark()
{
    return instance().m_dark;
}

void Theme::apply(bool dark)
{
    // The flag is set before the palette is rebuilt, so anything that asks isDark() during the
    // rebuild sees the new appearance.
    m_dark = dark;
    // Without a QApplication only the flag changes, and the signal still fires.
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) {
        QPalette palette = QApplication::palette();
        // All three groups get the same colours; the disabled text roles are overridden after the
        // loop.
        for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
            palette.setColor(group, QPalette::Window, Palette::background());
            palette.setColor(group, QPalette::WindowText, Palette::ink());
            palette.setColor(group, QPalette::Base, Palette::card());
            palette.setColor(group, QPalette::AlternateBase, Palette::tint());
            palette.setColor(group, QPalette::Text, Palette::ink());
            palette.setColor(group, QPalette::Button, Palette::card());
            palette.setColor(group, QPalette::ButtonText, Palette::ink());
            palette.setColor(group, QPalette::Highlight, Palette::accent());
            palette.setColor(group, QPalette::HighlightedText, Qt::white);
            palette.setColor(group, QPalette::PlaceholderText, Palette::secondary());
            palette.setColor(group, QPalette::ToolTipBase, Palette::card());
            palette.setColor(group, QPalette::ToolTipText, Palette::ink());
            palette.setColor(group, QPalette::Link, Palette::accent());
            palette.setColor(group, QPalette::Light, Palette::card());
            palette.setColor(group, QPalette::Midlight, Palette::line());
            palette.setColor(group, QPalette::Mid, Palette::line());
            palette.setColor(group, QPalette::Dark, Palette::secondary());
        }
        // This comes after the loop so the secondary colour replaces the ink the loop set for the
        // disabled group.
        QColor faded = Palette::secondary();
        palette.setColor(QPalette::Disabled, QPalette::WindowText, faded);
        palette.setColor(QPalette::Disabled, QPalette::Text, faded);
        palette.setColor(QPalette::Disabled, QPalette::ButtonText, faded);
        app->setPalette(palette);
    }
    // Emitted after setPalette, so a listener that reads the application palette already gets the
    // new colours.
    emit appearanceChanged(dark);
    if (qobject_cast<QApplication*>(QCoreApplication::instance())) {
        // Qt forwards a new application palette to existing widgets only once the event
        // loop runs; a switch made before (at start-up, in tools and tests) must reach them too.
        QEvent changed(QEvent::ApplicationPaletteChange);
        // Each widget receives the event synchronously and is scheduled for a repaint.
        for (QWidget* widget : QApplication::allWidgets()) {
            QCoreApplication::sendEvent(widget, &changed);
            widget->update();
        }
    }
}

QPainterPath Theme::continuousRect(const QRectF& rect, qreal radius)
{
    QPainterPath path;
    // An empty rectangle yields an empty path.
    if (rect.isEmpty())
        return path;
    // A smoothed corner reaches this many radii along each side (the curvature ramps up
    // instead of jumping from the straight side into the arc).
    constexpr qreal reach = 1.52866483;
    // Half the shorter side is the largest radius the shape can hold.
    const qreal shortest = std::min(rect.width(), rect.height()) / 2;
    // A negative radius counts as zero.
    radius = std::max<qreal>(0, radius);
    // Example: a 20×10 capsule with radius 5 needs 5 × 1.53 ≈ 7.6 > 5, so it falls back to plain
    // arcs with r = 5, giving round ends. A 100×40 card with radius 8 needs 12.2 ≤ 20 and gets the
    // smoothed corners.
    if (radius * reach > shortest) {
        const qreal r = std::min(radius, shortest);
        path.addRoundedRect(rect, r, r);
        return path;
    }
    // This check comes after the fallback; with a non-empty rectangle, zero times reach never
    // exceeds shortest.
    if (radius == 0) {
        path.addRect(rect);
        return path;
    }
    const qreal r = radius;
    // One corner in local units, starting on the horizontal side and ending on the vertical one;
    // (x, y) are distances from the corner inwards.
    struct Cubic {
        QPointF c1, c2, to;
    };
    // The corner starts reach radii along the horizontal side. The last cubic ends reach radii
    // along the vertical side, which is the start point mirrored across the diagonal.
    static const QPointF start(1.52866483, 0);
    static const Cubic corner[] = {
        {{1.08849323, 0}, {0.86840689, 0}, {0.66993427, 0.06549600}},
        {{0.66993427, 0.06549600}, {0.63149399, 0.07491100}, {0.63149399, 0.07491100}},
        {{0.37282392, 0.16905899}, {0.16905899, 0.37282392}, {0.07491100, 0.63149399}},
        {{0.07491100, 0.63149399}, {0.06549600, 0.66993427}, {0.06549600, 0.66993427}},
        {{0, 0.86840689}, {0, 1.08849323}, {0, 1.52866483}},
    };
    // Maps a local corner point to the rectangle for each corner, walking clockwise.
    auto topRight = [&](QPointF p, bool swap) {
        if (swap)
            p = QPointF(p.y(), p.x());
        // In local units, x runs along the side the corner is entered from and y along the side it
        // leaves by. Each mapper rotates that frame onto its corner and scales it by r.
        return QPointF(rect.right() - p.x() * r, rect.top() + p.y() * r);
    };
    auto bottomRight = [&](QPointF p, bool swap) {
        if (swap)
            p = QPointF(p.y(), p.x());
        return QPointF(rect.right() - p.y() * r, rect.bottom() - p.x() * r);
    };
    auto bottomLeft = [&](QPointF p, bool swap) {
        if (swap)
            p = QPointF(p.y(), p.x());
        return QPointF(rect.left() + p.x() * r, rect.bottom() - p.y() * r);
    };
    auto topLeft = [&](QPointF p, bool swap) {
        if (swap)
            p = QPointF(p.y(), p.x());
        return QPointF(rect.left() + p.y() * r, rect.top() + p.x() * r);
    };
    auto addCorner = [&](auto map) {
        // The straight side runs from the previous corner's end to this corner's start.
        path.lineTo(map(start, false));
        for (const Cubic& c : corner)
            path.cubicTo(map(c.c1, false), map(c.c2, false), map(c.to, false));
    };
    // The path starts where the top-left corner will end (the swapped start), so the four corners
    // chain clockwise and the close adds no extra segment.
    path.moveTo(topLeft(start, true));
    addCorner(topRight);
    addCorner(bottomRight);
    addCorner(bottomLeft);
    addCorner(topLeft);
    path.closeSubpath();
    return path;
}

QPainterPath Theme::innerStroke(const QRectF& rect, qreal radius, qreal width)
{
    // Example: a 0..40 box with radius 8 and width 1 becomes 0.5..39.5 with radius 7.5, so a 1 px
    // pen centred on the path covers exactly 0..40.
    const qreal half = width / 2;
    return continuousRect(rect.adjusted(half, half, -half, -half), std::max<qreal>(0, radius - half));
}

QFont Theme::font(qreal pixelSize, QFont::Weight weight)
{
    QFont font = QGuiApplication::font();
    // Pixel sizes are whole numbers, at least 1: 12.6 becomes 13 and 0.3 becomes 1.
    font.setPixelSize(std::max(1, qRound(pixelSize)));
    font.setWeight(weight);
    return font;
}

namespace {

QByteArray symbolSource(const QString& symbol)
{
    QFile file(QStringLiteral(":/icons/%1.svg").arg(symbol));
    // A missing resource gives an empty array; tinted turns it into a transparent pixmap, and
    // SymbolEngine reports it as a null icon.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

QPixmap tinted(const QByteArray& svg, const QColor& color, const QSize& size, qreal ratio)
{
    // The buffer holds size × ratio device pixels but declares the ratio, so it lays out at size:
    // 16×16 at ratio 2 is a 32×32 buffer.
    QPixmap pixmap(size * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    if (svg.isEmpty())
        return pixmap;
    QSvgRenderer renderer(svg);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // The SVG is fitted with its aspect kept and centred: a 24×12 drawing in 16×16 is drawn 16×8
    // at y = 4.
    QSizeF drawn = QSizeF(renderer.defaultSize()).scaled(QSizeF(size), Qt::KeepAspectRatio);
    renderer.render(&painter, QRectF(QPointF((size.width() - drawn.width()) / 2, (size.height() - drawn.height()) / 2), drawn));
    // SourceIn keeps only the coverage already painted and replaces its colour, so the SVG's own
    // colours never show.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(QRectF(QPointF(0, 0), QSizeF(size)), color);
    return pixmap;
}

// Renders the symbol at whatever size a button or label asks for, so it stays sharp.
class SymbolEngine : public QIconEngine {
public:
    SymbolEngine(QByteArray svg, QColor color)
        : m_svg(std::move(svg))
        , m_color(color)
    {
    }
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override
    {
        // A widget drawn into an image paints through a redirection: the engine's device is
        // the image, whose resolution may differ from the widget's screen.
        const QPaintDevice* target = painter->paintEngine() ? painter->paintEngine()->paintDevice() : painter->device();
        // A painter with no device draws at ratio 1.
        const qreal ratio = target ? target->devicePixelRatioF() : 1.0;
        painter->drawPixmap(rect, tinted(m_svg, colorFor(mode), rect.size(), ratio));
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State) override
    {
        // pixmap() is given no scale, so it renders at ratio 1.
        return tinted(m_svg, colorFor(mode), size, 1.0);
    }
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State, qreal scale) override
    {
        return tinted(m_svg, colorFor(mode), size, scale);
    }
    QIconEngine* clone() const override { return new SymbolEngine(m_svg, m_color); }
    bool isNull() override { return m_svg.isEmpty(); }

private:
    QColor colorFor(QIcon::Mode mode) const
    {
        if (mode != QIcon::Disabled)
            return m_color;
        QColor faded = m_color;
        // A disabled symbol keeps its hue at 45% of its alpha: an opaque colour gets alpha 0.45.
        faded.setAlphaF(m_color.alphaF() * 0.45f);
        return faded;
    }
    QByteArray m_svg;
    QColor m_color;
};

std::optional<bool>& reduceMotionOverride()
{
    // Empty until setReduceMotion runs; after that it stays set.
    static std::optional<bool> value;
    return value;
}

}

QIcon Theme::icon(const QString& symbol, const QColor& color)
{
    return QIcon(new SymbolEngine(symbolSource(symbol), color));
}

QPixmap Theme::symbol(const QString& symbol, const QColor& color, int px)
{
    // The application's ratio is used, not a particular screen's; without an application it is 1.
    const qreal ratio = qApp ? qApp->devicePixelRatio() : 1.0;
    return tinted(symbolSource(symbol), color, QSize(px, px), ratio);
}

bool Theme::reduceMotion()
{
    // A fixed override wins over the desktop setting.
    if (reduceMotionOverride())
        return *reduceMotionOverride();
    return DesktopSettings::reduceMotion();
}

void Theme::setReduceMotion(bool on)
{
    reduceMotionOverride() = on;
}

QColor Theme::mark()
{
    QColor mark = Palette::accent();
    // Contrast::legibleOn is applied against each surface in turn, each pass starting from the
    // previous result.
    for (const QColor& surface : {Palette::background(), Palette::card(), Palette::tint()})
        mark = Contrast::legibleOn(mark, surface);
    return mark;
}

QColor Theme::green()
{
    return Palette::color(QStringLiteral("248A3D"), QStringLiteral("30D158"), isDark());
}

QColor Theme::red()
{
    return Palette::color(QStringLiteral("FF3B30"), QStringLiteral("FF453A"), isDark());
}

QColor Theme::orange()
{
    return Palette::color(QStringLiteral("C93400"), QStringLiteral("FF9F0A"), isDark());
}
