#pragma once

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QObject>
#include <QPainterPath>
#include <QPixmap>
#include <QString>

class QWidget;

// The application's look in one place: which appearance is in force, the shapes, fonts and
// icons every window and the recording panel draw with. Widgets never hard-code a colour:
// they ask Palette, and a new appearance reaches each of them as a palette change
// (QEvent::PaletteChange), on which a widget repaints and one that keeps a colour of its
// own (a tinted symbol, a label's colour) asks for it again.
class Theme : public QObject {
    Q_OBJECT
public:
    static Theme& instance();

    // Re-polishes the application palette, which every open widget receives as a palette
    // change, and repaints every open window. Which stored appearance is dark is the
    // settings' rule (isDarkAppearance).
    static void setDark(bool dark);
    static bool isDark();

    // A rounded rectangle whose corners blend into the sides (no visible kink where the
    // arc starts). Too small a side for that falls back to circular arcs, so a capsule
    // stays a capsule.
    static QPainterPath continuousRect(const QRectF& rect, qreal radius);
    // The same shape moved in by half a stroke, so a stroke of `width` lies inside `rect`.
    static QPainterPath innerStroke(const QRectF& rect, qreal radius, qreal width = 1);

    // The desktop's default family at a size in device-independent pixels.
    static QFont font(qreal pixelSize, QFont::Weight weight = QFont::Normal);

    // Monochrome symbols from ":/icons/<symbol>.svg", tinted at draw time.
    static QIcon icon(const QString& symbol, const QColor& color);
    static QPixmap symbol(const QString& symbol, const QColor& color, int px);

    // The desktop's "reduce motion" (DesktopSettings): animations stay on until it is known.
    static bool reduceMotion();
    // Tests and the rendering tool fix it instead of asking the desktop.
    static void setReduceMotion(bool on);

    // The accent as marks draw it: selection marks, icons, switches, progress and focus rings.
    // The accent itself wherever it reads; in the dark appearance, where the deep accent sinks
    // into the windows' surfaces, lifted until it stands out 3:1 from every one of them.
    static QColor mark();

    // The system colours of states (ready, failed, warning) per appearance. Green and orange
    // take the system's increased-contrast values in the light appearance: the standard ones
    // stand out barely 2:1 from the light surfaces.
    static QColor green();
    static QColor red();
    static QColor orange();

signals:
    // For what is no widget and receives no palette change (the tray icon).
    void appearanceChanged(bool dark);

private:
    Theme() = default;
    void apply(bool dark);
    bool m_dark = false;
};
