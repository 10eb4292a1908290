/*
 * Provides a themed label that wraps its text at word boundaries, or anywhere when one word is
 * wider than the line. It reports height-for-width so layouts can give it as many lines as it
 * needs. layOut() is the shared line breaker: heightForWidth measures with it and paintEvent draws
 * with it, so the measured and painted lines match. The size hints cap the requested width at
 * preferredChars average characters, and the minimum at eight.
 */
#include "Views/WrappingLabel.h"

#include <QPainter>
#include <QTextLayout>
#include <cmath>

namespace {
// Narrower than this a line holds too few letters to be read.
constexpr int minimumChars = 8;
}

WrappingLabel::WrappingLabel(qreal pixelSize, QFont::Weight weight, Color color, int preferredChars, QWidget* parent)
    : ThemedLabel(QString(), pixelSize, weight, std::move(color), parent)
    , m_preferredChars(preferredChars)
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

qreal WrappingLabel::layOut(QTextLayout& layout, qreal width) const
{
    layout.setFont(font());
    QTextOption option(Qt::AlignLeft | Qt::AlignTop);
    // Breaking inside a word when needed means no single long word can force the label wider than
    // its line.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    const qreal leading = QFontMetricsF(font()).leading();
    qreal height = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // Every line is at least 1 pixel wide, so a zero or negative width still lays out, one
        // glyph per line at worst.
        line.setLineWidth(std::max<qreal>(width, 1));
        // Leading is added only between lines, never above the first one.
        if (height > 0)
            height += leading;
        line.setPosition(QPointF(0, height));
        height += line.height();
    }
    layout.endLayout();
    return height;
}

int WrappingLabel::naturalWidth() const
{
    return int(std::ceil(QFontMetricsF(font()).horizontalAdvance(text())));
}

int WrappingLabel::heightForWidth(int width) const
{
    const QMargins margins = contentsMargins();
    QTextLayout layout(text());
    const qreal lines = layOut(layout, width - margins.left() - margins.right());
    const int oneLine = QFontMetrics(font()).height();
    // Even an empty text asks for one line's height, plus the vertical margins.
    return std::max(oneLine, int(std::ceil(lines))) + margins.top() + margins.bottom();
}

QSize WrappingLabel::sizeHint() const
{
    const QMargins margins = contentsMargins();
    const int average = QFontMetrics(font()).averageCharWidth();
    // With an average character of 7 pixels and 40 preferred characters, the cap is 280. A text
    // 150 pixels wide asks for 150, and a longer one asks for 280 and wraps.
    const int width = std::min(naturalWidth(), m_preferredChars * average) + margins.left() + margins.right();
    return {width, heightForWidth(width)};
}

QSize WrappingLabel::minimumSizeHint() const
{
    const QMargins margins = contentsMargins();
    const int average = QFontMetrics(font()).averageCharWidth();
    // The minimum width is eight average characters, or less when the whole text is shorter. The
    // minimum height is one line.
    const int width = std::min(naturalWidth(), minimumChars * average) + margins.left() + margins.right();
    return {width, QFontMetrics(font()).height() + margins.top() + margins.bottom()};
}

void WrappingLabel::paintEvent(QPaintEvent*)
{
    const QRect box = contentsRect();
    QTextLayout layout(text());
    layOut(layout, box.width());
    QPainter painter(this);
    // The colour comes from the palette's WindowText, which ThemedLabel re-tints, taken from the
    // Disabled group when the label is disabled.
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
    layout.draw(&painter, box.topLeft());
}
