/*
 * Builds a fixed-height header from three stacked layers: a wave drawing pinned to the trailing
 * edge, a text column with a title and a wrapping subtitle, and a border overlay. The widget fills
 * its own rounded background in paintEvent. The waves are lowered beneath the text, and the border
 * is raised again on every resize so it stays on top. Both decorative layers ignore the mouse, so
 * clicks pass through them to whatever lies beneath.
 */
#include "Support/Hero.h"

#include "Support/HeroWaves.h"
#include "Support/Palette.h"
#include "Support/Theme.h"
#include "Support/ThemedLabel.h"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace {

// The border drawn over the whole hero, above the waves.
class HeroBorder : public QWidget {
public:
    explicit HeroBorder(QWidget* parent)
        : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(Palette::line(), 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(Theme::innerStroke(QRectF(rect()), 14, 1));
    }
};

// The hero's title: its lines stand one point closer than the font's own line spacing, and
// the label is always as high as all of them.
class HeroTitle : public QLabel {
public:
    HeroTitle(const QString& text, QWidget* parent)
        : QLabel(text, parent)
    {
        setTextFormat(Qt::PlainText);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }
    // Width is the widest line; height is one full line plus a shortened step for each extra line,
    // so a font 37 px high with a line spacing of 38 asks for 37 + 37 = 74 for two lines.
    QSize sizeHint() const override
    {
        const QFontMetrics metrics(font());
        int width = 0;
        for (const QString& line : lines())
            width = std::max(width, metrics.horizontalAdvance(line));
        return {width, metrics.height() + int(lines().size() - 1) * lineStep()};
    }
    // Matching the minimum to the hint keeps layouts from squeezing the title below its lines.
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::TextAntialiasing);
        painter.setFont(font());
        painter.setPen(Palette::ink());
        const QFontMetrics metrics(font());
        // Each line is drawn left-aligned from the top, its baseline advancing by the shortened
        // step rather than the font's spacing.
        int baseline = metrics.ascent();
        for (const QString& line : lines()) {
            painter.drawText(QPoint(0, baseline), line);
            baseline += lineStep();
        }
    }

private:
    QStringList lines() const { return text().split(QLatin1Char('\n')); }
    int lineStep() const { return QFontMetrics(font()).lineSpacing() - 1; }
};

} // namespace

Hero::Hero(const QString& title, const QString& subtitle, QWidget* parent)
    : QWidget(parent)
    , m_waves(new HeroWaves(this))
{
    setFixedHeight(138);
    m_waves->lower();
    m_waves->setAttribute(Qt::WA_TransparentForMouseEvents);

    auto* text = new QWidget(this);
    // The fixed width also bounds where the subtitle wraps.
    text->setFixedWidth(320);
    auto* stack = new QVBoxLayout(text);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(6);
    auto* heading = new HeroTitle(title, text);
    QFont titleFont = Theme::font(32, QFont::Bold);
    titleFont.setLetterSpacing(QFont::AbsoluteSpacing, -0.8);
    heading->setFont(titleFont);
    stack->addWidget(heading);
    auto* line = new ThemedLabel(subtitle, 14, QFont::Normal, Palette::secondary, text);
    line->setWordWrap(true);
    stack->addWidget(line);

    auto* layers = new QVBoxLayout(this);
    layers->setContentsMargins(20, 14, 0, 14);
    layers->addStretch(1);
    layers->addWidget(text, 0, Qt::AlignLeft);
    layers->addStretch(1);

    // The border stays above everything inside the hero.
    m_border = new HeroBorder(this);
}

void Hero::resizeEvent(QResizeEvent*)
{
    // The waves keep their 370 × 138 frame at the trailing edge; 230 on the leading side
    // always stays free for the title.
    const int free = width() - 230;
    const int wavesWidth = std::min(370, std::max(0, free));
    m_waves->setGeometry(width() - wavesWidth, 0, wavesWidth, 138);
    m_border->setGeometry(rect());
    m_border->raise();
}

void Hero::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(Theme::continuousRect(QRectF(rect()), 14), Palette::background());
}
