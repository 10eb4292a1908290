/*
 * Draws one key label as a rounded cap: the text is centred in a smoothed rectangle from Theme,
 * which is filled with the background or sidebar colour and outlined with a one-pixel line. The
 * size hint follows the text, so changing the text also asks the layout to resize the cap.
 */
#include "Support/ShortcutBadge.h"

#include "Support/Palette.h"
#include "Support/Theme.h"

#include <QPainter>

namespace {
// Example: a text 10 px wide gives a cap 10 + 2 × 12 = 34 px wide, and the height is the font's
// line height plus 16.
constexpr int horizontalPadding = 12;
constexpr int verticalPadding = 8;
constexpr qreal radius = 8;
}

ShortcutBadge::ShortcutBadge(const QString& text, QWidget* parent)
    : QWidget(parent)
    , m_text(text)
{
    setFont(Theme::font(13, QFont::Medium));
    // Fixed policy, together with minimumSizeHint equal to sizeHint, keeps the layout from
    // stretching or squeezing the cap.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(text);
}

void ShortcutBadge::setText(const QString& text)
{
    // Unchanged text skips the relayout and the repaint.
    if (m_text == text)
        return;
    m_text = text;
    setAccessibleName(text);
    updateGeometry();
    update();
}

void ShortcutBadge::setSidebarFill(bool sidebar)
{
    m_sidebar = sidebar;
    update();
}

QSize ShortcutBadge::sizeHint() const
{
    const QFontMetrics metrics(font());
    return {metrics.horizontalAdvance(m_text) + 2 * horizontalPadding, metrics.height() + 2 * verticalPadding};
}

void ShortcutBadge::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = rect();
    // innerStroke moves the outline half a pixel in, so the 1 px line lies inside the filled shape
    // rather than being cut at the widget's edge.
    painter.fillPath(Theme::continuousRect(box, radius), m_sidebar ? Palette::sidebar() : Palette::background());
    painter.setPen(QPen(Palette::line(), 1));
    painter.drawPath(Theme::innerStroke(box, radius));
    painter.setPen(palette().color(QPalette::WindowText));
    painter.setFont(font());
    painter.drawText(box, Qt::AlignCenter, m_text);
}
