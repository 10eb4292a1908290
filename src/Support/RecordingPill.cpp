/*
 * Draws the dark capsule of the recording panel and keeps it in step with an AppModel. Each phase
 * change runs refresh(), which takes a Look from look() and sets the status view, the finish
 * button and the time label. layoutContent() then lines the five children up left to right inside
 * the capsule, drops the cached shadow and emits shapeChanged so the owning window can reshape.
 * paintEvent() rebuilds the shadow image only when that cache is empty. Audio levels feed the
 * status view's eased bars, a one-second timer drives the clock, and dragging the background moves
 * the whole top-level window.
 */
#include "Support/RecordingPill.h"

#include "Support/Contrast.h"
#include "Support/Palette.h"
#include "Support/Theme.h"

#include <QAbstractButton>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QVariantAnimation>
#include <QtMath>
#include <cmath>

namespace {

// The pill's fill is the same in both appearances, and it is also the background that statusMark()
// measures contrast against.
const QColor pillColor(16, 60, 70);
constexpr int sidePadding = 20;
constexpr int spacing = 18;
constexpr QSize cancelSize(28, 34);
constexpr QSize statusSize(78, 38);
constexpr QSize dividerSize(1, 34);
constexpr QSize finishSize(36, 36);
constexpr int barCount = 11;
constexpr qreal barWidth = 3;
constexpr qreal barGap = 4;
// The pill's shadow: black at 0.24, blurred 12 px, 5 px down.
constexpr qreal shadowOpacity = 0.24;
constexpr int shadowBlur = 12;
constexpr int shadowDrop = 5;
// Symbol sizes in pixels of their 24-unit drawings: the cross about 13 px wide (a 17 px
// medium glyph), the stop square and the check mark about 13 px (14 px and body text).
constexpr int cancelSymbol = 26;
constexpr int finishSymbol = 22;
constexpr int checkSymbol = 21;

// The spinner and the check mark: the accent, lifted until it stands out 3:1 from the pill's
// own dark fill (the accent itself, a dark teal on dark teal, could not be seen there).
QColor statusMark()
{
    return Contrast::legibleOn(Palette::accent(), pillColor);
}

// refresh() shows this text for every phase without a clock, the result phase included, not only
// while recognising.
QString recognising()
{
    return QStringLiteral("Распознаём…");
}

// A plain symbol button of the pill. It never takes the keyboard focus, so a click leaves
// the focus where it was (in the other application's field).
class PillButton : public QAbstractButton {
public:
    PillButton(const QString& symbol, qreal symbolSize, QSize frame, bool round, QWidget* parent)
        : QAbstractButton(parent)
        , m_symbol(symbol)
        , m_symbolSize(symbolSize)
        , m_round(round)
    {
        setFixedSize(frame);
        setFocusPolicy(Qt::NoFocus);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    bool hitButton(const QPoint& pos) const override
    {
        // Round buttons take clicks only inside the circle inscribed in their frame, measured from
        // each pixel's centre. For the 28 by 34 cancel button the radius is 14 about (14, 17): a
        // press at (0, 17) lies 13.5 away and hits, while one at (14, 0) lies 16.5 away and
        // misses, though it is inside the frame.
        if (!m_round)
            return QAbstractButton::hitButton(pos);
        const qreal radius = std::min(width(), height()) / 2.0;
        const QPointF centre = QRectF(rect()).center();
        return std::hypot(pos.x() + 0.5 - centre.x(), pos.y() + 0.5 - centre.y()) <= radius;
    }

    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // A pressed button draws at 0.6 and a disabled one at 0.35, so the finish button dims in
        // the processing phase, where look() disables it.
        painter.setOpacity(isEnabled() ? (isDown() ? 0.6 : 1.0) : 0.35);
        // Drawn at the resolution of whatever it paints on, screen or image.
        const int px = qRound(m_symbolSize);
        Theme::icon(m_symbol, Qt::white).paint(&painter, QRect((width() - px) / 2, (height() - px) / 2, px, px));
    }

private:
    QString m_symbol;
    qreal m_symbolSize;
    bool m_round;
};

// Blurs an alpha mask with three box passes, close enough to a Gaussian for a soft shadow.
void blurAlpha(QImage& image, int radius)
{
    if (radius < 1)
        return;
    const int w = image.width();
    const int h = image.height();
    std::vector<int> line(std::max(w, h));
    for (int pass = 0; pass < 3; ++pass) {
        for (int horizontal = 0; horizontal < 2; ++horizontal) {
            const int length = horizontal ? w : h;
            const int lines = horizontal ? h : w;
            for (int l = 0; l < lines; ++l) {
                auto at = [&](int i) -> uchar& {
                    // The blurred channel is byte 3 of each four-byte pixel. The lambda reads and
                    // writes it along row l or down column l.
                    return horizontal ? image.scanLine(l)[i * 4 + 3] : image.scanLine(i)[l * 4 + 3];
                };
                for (int i = 0; i < length; ++i)
                    line[i] = at(i);
                // The running sum starts as the window around position 0, from -radius to radius.
                // Positions outside the line count as zero, which is what lets the edges fade.
                int sum = 0;
                for (int i = -radius; i <= radius; ++i)
                    sum += (i >= 0 && i < length) ? line[i] : 0;
                // Each output is the window's average, and the window then slides one step,
                // dropping i - radius and taking in i + radius + 1. With radius 1 on 0, 255, 0 the
                // sum stays 255 throughout and all three values become 85.
                for (int i = 0; i < length; ++i) {
                    at(i) = uchar(sum / (2 * radius + 1));
                    const int out = i - radius;
                    const int in = i + radius + 1;
                    sum += (in < length ? line[in] : 0) - (out >= 0 ? line[out] : 0);
                }
            }
        }
    }
}

}

// The clock's text in tabular figures: every digit takes the cell of the widest one, so the
// time neither jiggles nor changes the pill's width as it ticks, whatever the desktop's font.
// Other texts ("Распознаём…") are drawn as they come.
class RecordingPill::TimeLabel : public QLabel {
public:
    using QLabel::QLabel;

    void setTabular(bool on)
    {
        m_tabular = on;
        update();
    }

    // Gives the width the pill reserves for the label. capsuleWidth() and layoutContent() both use
    // it, so tabular mode widens the capsule by the cells of the widest digit.
    int textWidth() const
    {
        const QFontMetricsF metrics(font());
        if (!m_tabular)
            return qCeil(metrics.horizontalAdvance(text()));
        qreal width = 0;
        for (const QChar c : text())
            width += advance(metrics, c);
        return qCeil(width);
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        if (!m_tabular) {
            QLabel::paintEvent(event);
            return;
        }
        QPainter painter(this);
        painter.setFont(font());
        painter.setPen(palette().color(QPalette::WindowText));
        const QFontMetricsF metrics(font());
        qreal x = 0;
        // Each character is centred in its own cell, starting at x = 0. A narrow 1 therefore sits
        // in the middle of the widest digit's cell, and the colon keeps its own advance.
        for (const QChar c : text()) {
            const qreal cell = advance(metrics, c);
            painter.drawText(QRectF(x, 0, cell, height()), Qt::AlignCenter, QString(c));
            x += cell;
        }
    }

private:
    static qreal advance(const QFontMetricsF& metrics, QChar c)
    {
        // Only digits get the widest advance of '0' to '9'. Anything else, such as the colon,
        // keeps its own advance.
        if (!c.isDigit())
            return metrics.horizontalAdvance(c);
        qreal widest = 0;
        for (char digit = '0'; digit <= '9'; ++digit)
            widest = std::max(widest, metrics.horizontalAdvance(QLatin1Char(digit)));
        return widest;
    }

    bool m_tabular = false;
};

// The status: eleven level bars while recording, a spinner while recognising, else a check mark.
class RecordingPill::StatusView : public QWidget {
public:
    explicit StatusView(QWidget* parent)
        : QWidget(parent)
        , m_barAnimation(new QVariantAnimation(this))
        , m_spin(new QTimer(this))
    {
        // Its accessible name is the state it shows, so it is known by this one.
        setObjectName(QStringLiteral("status"));
        setFixedSize(statusSize);
        // A new level eases in over 90 ms. valueChanged gives t from 0 to 1, and each bar moves
        // from m_from towards m_to by that fraction.
        m_barAnimation->setDuration(90);
        m_barAnimation->setEasingCurve(QEasingCurve::OutCubic);
        m_barAnimation->setStartValue(0.0);
        m_barAnimation->setEndValue(1.0);
        connect(m_barAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
            const qreal t = value.toReal();
            for (int i = 0; i < barCount; ++i)
                m_bars[i] = m_from[i] + (m_to[i] - m_from[i]) * t;
            update();
        });
        m_spin->setInterval(1000 / 12);
        connect(m_spin, &QTimer::timeout, this, [this] {
            m_spinStep = (m_spinStep + 1) % 12;
            update();
        });
        // Four pixels is barHeight() at level 0, so the bars start flat and the first level eases
        // up from there.
        m_bars.fill(4);
        m_to.fill(4);
    }

    Status status = Status::bars;

    void setStatus(Status value)
    {
        status = value;
        if (value == Status::spinner)
            m_spin->start();
        else
            m_spin->stop();
        update();
    }

    void setLevel(double level)
    {
        for (int i = 0; i < barCount; ++i)
            m_to[i] = barHeight(level, i);
        m_barAnimation->stop();
        // With reduced motion, or while the view is hidden and no one would see the ease, the bars
        // jump straight to their targets.
        if (Theme::reduceMotion() || !isVisible()) {
            m_bars = m_to;
            update();
            return;
        }
        // The ease starts from the heights now on screen, not from the previous targets, so a
        // level that arrives mid-ease does not jump back.
        m_from = m_bars;
        m_barAnimation->start();
    }

    std::array<qreal, 11> bars() const { return m_bars; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QPointF centre = QRectF(rect()).center();
        switch (status) {
        case Status::bars: {
            // Eleven 3 px bars with ten 4 px gaps make 73 px, centred in the 78 px status box.
            const qreal total = barCount * barWidth + (barCount - 1) * barGap;
            qreal x = centre.x() - total / 2;
            for (qreal h : m_bars) {
                const QRectF bar(x, centre.y() - h / 2, barWidth, h);
                painter.fillPath(Theme::continuousRect(bar, barWidth / 2), Palette::ochre());
                x += barWidth + barGap;
            }
            break;
        }
        case Status::spinner: {
            // Twelve spokes fading behind the leading one, like a small activity indicator.
            const qreal outer = 8;
            const qreal inner = 4;
            QColor color = statusMark();
            for (int i = 0; i < 12; ++i) {
                // The spoke at m_spinStep has age 0 and is fully opaque. Each spoke before it is
                // one step older and fades by a further 0.8/12, down to about 0.27 at age 11.
                const int age = (m_spinStep - i + 12) % 12;
                color.setAlphaF(float(1.0 - age / 12.0 * 0.8));
                painter.setPen(QPen(color, 1.8, Qt::SolidLine, Qt::RoundCap));
                const qreal angle = i * M_PI / 6 - M_PI / 2;
                painter.drawLine(centre + QPointF(std::cos(angle), std::sin(angle)) * inner,
                    centre + QPointF(std::cos(angle), std::sin(angle)) * outer);
            }
            break;
        }
        case Status::checkmark: {
            const int px = checkSymbol;
            Theme::icon(QStringLiteral("checkmark"), statusMark())
                .paint(&painter, QRect(qRound(centre.x() - px / 2.0), qRound(centre.y() - px / 2.0), px, px));
            break;
        }
        }
    }

private:
    std::array<qreal, 11> m_bars{};
    std::array<qreal, 11> m_from{};
    std::array<qreal, 11> m_to{};
    QVariantAnimation* m_barAnimation;
    QTimer* m_spin;
    int m_spinStep = 0;
};

RecordingPill::Look RecordingPill::look(DictationPhase phase)
{
    // In recording the pill shows bars and the clock, and finish stops. In processing it shows a
    // spinner and no clock, and finish is disabled. In result it shows the check mark, and finish
    // cancels. Idle and any other value fall through to the return after the switch: a check mark,
    // with finish enabled but doing nothing.
    switch (phase) {
    case DictationPhase::recording:
        return {Status::bars, true, true, FinishAction::stop};
    case DictationPhase::processing:
        return {Status::spinner, false, false, FinishAction::none};
    case DictationPhase::result:
        return {Status::checkmark, false, true, FinishAction::cancel};
    case DictationPhase::idle:
        break;
    }
    return {Status::checkmark, false, true, FinishAction::none};
}

QString RecordingPill::statusName(DictationPhase phase, double level)
{
    switch (look(phase).status) {
    case Status::bars:
        return level == 0 ? QStringLiteral("Слушаю, тихо") : QStringLiteral("Есть звук");
    case Status::spinner:
        return QStringLiteral("Распознаём");
    case Status::checkmark:
        break;
    }
    return QStringLiteral("Скопировано");
}

qreal RecordingPill::barHeight(double level, int index)
{
    // The level is scaled by 2.8 and capped at 1. It then shapes a peak of 30 px at the middle,
    // falling 4 px per bar, over a 4 px floor. At level 0.2 the middle bar is 0.56 × 30 + 4 = 20.8
    // px. From about 0.357 upwards the middle bar is 34 px and the outer bars 14 px.
    return std::min(level * 2.8, 1.0) * (30 - 4 * std::abs(index - 5)) + 4;
}

QString RecordingPill::clockText(const QDateTime& started, const QDateTime& now)
{
    const qint64 ms = started.msecsTo(now);
    // A negative span counts as zero seconds, and partial seconds are truncated. For example,
    // 125,400 ms gives 125 s and the text 02:05. Past 99 minutes the minutes take three digits.
    const qint64 seconds = ms > 0 ? ms / 1000 : 0;
    return QString::asprintf("%02lld:%02lld", seconds / 60, seconds % 60);
}

RecordingPill::RecordingPill(AppModel* model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_cancel(new PillButton(QStringLiteral("xmark"), cancelSymbol, cancelSize, true, this))
    , m_status(new StatusView(this))
    , m_time(new TimeLabel(this))
    , m_divider(new QWidget(this))
    , m_finish(new PillButton(QStringLiteral("stop.fill"), finishSymbol, finishSize, false, this))
    , m_clock(new QTimer(this))
{
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(panelSize);

    m_cancel->setAccessibleName(QStringLiteral("Отменить диктовку"));
    m_cancel->setToolTip(QStringLiteral("Отменить · Esc"));
    m_finish->setAccessibleName(QStringLiteral("Завершить запись и распознать"));
    m_finish->setToolTip(QStringLiteral("Завершить и распознать"));
    // The label, status and divider let presses through to the pill, so dragging over them moves
    // the window just as dragging the background does.
    m_time->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_status->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_divider->setFixedSize(dividerSize);
    m_divider->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_divider->setAutoFillBackground(true);
    QPalette dividerPalette;
    dividerPalette.setColor(QPalette::Window, QColor(255, 255, 255, qRound(0.25 * 255)));
    m_divider->setPalette(dividerPalette);
    QPalette white = m_time->palette();
    white.setColor(QPalette::WindowText, Qt::white);
    m_time->setPalette(white);

    connect(m_cancel, &QAbstractButton::clicked, this, [this] {
        if (m_model)
            m_model->cancelDictation();
    });
    connect(m_finish, &QAbstractButton::clicked, this, &RecordingPill::finish);
    m_clock->setInterval(1000);
    connect(m_clock, &QTimer::timeout, this, &RecordingPill::tick);
    if (model) {
        connect(model, &AppModel::phaseChanged, this, &RecordingPill::refresh);
        connect(model, &AppModel::audioLevelChanged, this, [this] {
            m_status->setLevel(m_model->audioLevel());
            m_status->setAccessibleName(statusName(m_model->phase(), m_model->audioLevel()));
        });
        connect(model, &AppModel::recordingStartedChanged, this, &RecordingPill::tick);
        m_status->setLevel(model->audioLevel());
    }
    refresh();
}

RecordingPill::Status RecordingPill::status() const
{
    return m_status->status;
}

std::array<qreal, 11> RecordingPill::shownBars() const
{
    return m_status->bars();
}

QString RecordingPill::timeText() const
{
    return m_time->text();
}

void RecordingPill::refresh()
{
    // A null model, or one the QPointer has cleared, is treated as idle.
    const DictationPhase phase = m_model ? m_model->phase() : DictationPhase::idle;
    const Look now = look(phase);
    m_status->setStatus(now.status);
    m_status->setAccessibleName(statusName(phase, m_model ? m_model->audioLevel() : 0));
    m_finish->setEnabled(now.finishEnabled);
    if (now.clock) {
        m_time->setFont(Theme::font(16, QFont::Medium));
        m_time->setTabular(true);
        // A later refresh in the same clock phase leaves the timer running, so its one-second
        // rhythm is not reset.
        if (!m_clock->isActive())
            m_clock->start();
        tick();
    } else {
        m_clock->stop();
        m_time->setFont(Theme::font(13, QFont::Medium));
        m_time->setTabular(false);
        m_time->setText(recognising());
    }
    layoutContent();
}

void RecordingPill::tick()
{
    // Timer ticks and recordingStartedChanged can arrive in phases without a clock. Returning then
    // keeps the recognising text in place.
    if (!m_model || !look(m_model->phase()).clock)
        return;
    const QString text = clockText(m_model->recordingStarted(), QDateTime::currentDateTime());
    if (text != m_time->text()) {
        m_time->setText(text);
        layoutContent();
    }
}

void RecordingPill::finish()
{
    if (!m_model)
        return;
    switch (look(m_model->phase()).finish) {
    case FinishAction::stop:
        m_model->stopDictation();
        break;
    case FinishAction::cancel:
        m_model->cancelDictation();
        break;
    case FinishAction::none:
        break;
    }
}

// The width covers the five children, two side paddings and four gaps between the children. That
// is 40 + 28 + 78 + 1 + 36 + 72 = 255 px plus the text, so a 50 px clock gives 305 px.
int RecordingPill::capsuleWidth() const
{
    const int text = m_time->textWidth();
    return 2 * sidePadding + cancelSize.width() + statusSize.width() + text + dividerSize.width() + finishSize.width()
        + 4 * spacing;
}

QRectF RecordingPill::capsule() const
{
    // The width is capped at 378 px, so at least 6 px of the 390 px panel remain on each side. The
    // 66 px height is centred in 86 px, leaving 10 px above and below for the shadow.
    const qreal w = std::min(capsuleWidth(), panelSize.width() - 12);
    return QRectF((width() - w) / 2.0, (height() - pillHeight) / 2.0, w, pillHeight);
}

QPainterPath RecordingPill::capsuleShape() const
{
    return Theme::continuousRect(capsule(), pillHeight / 2.0);
}

void RecordingPill::layoutContent()
{
    const QRectF box = capsule();
    const int middle = qRound(box.center().y());
    int x = qRound(box.left()) + sidePadding;
    auto place = [&](QWidget* widget, QSize size) {
        widget->setGeometry(x, middle - size.height() / 2, size.width(), size.height());
        // Each child moves x on by its width plus one gap. Unless the width was capped, the finish
        // button therefore ends sidePadding short of the capsule's right edge.
        x += size.width() + spacing;
    };
    place(m_cancel, cancelSize);
    place(m_status, statusSize);
    const QSize text(m_time->textWidth(), m_time->fontMetrics().height());
    place(m_time, text);
    place(m_divider, dividerSize);
    place(m_finish, finishSize);
    // Clearing the cached shadow makes the next paint rebuild it for the new capsule width.
    // RecordingPanel then reapplies or clears its mask on shapeChanged.
    m_shadow = {};
    update();
    emit shapeChanged();
}

void RecordingPill::resizeEvent(QResizeEvent*)
{
    layoutContent();
}

void RecordingPill::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath shape = capsuleShape();
    if (m_shadow.isNull()) {
        const qreal ratio = devicePixelRatioF();
        // The image is sized in device pixels. Setting its ratio afterwards makes drawImage() lay
        // it over the pill at logical size.
        m_shadow = QImage(size() * ratio, QImage::Format_ARGB32_Premultiplied);
        m_shadow.fill(Qt::transparent);
        {
            QPainter shadow(&m_shadow);
            shadow.setRenderHint(QPainter::Antialiasing);
            shadow.scale(ratio, ratio);
            // The capsule is filled 5 px lower in 24% black and then blurred, so the shadow shows
            // mostly below the pill.
            shadow.translate(0, shadowDrop);
            shadow.fillPath(shape, QColor(0, 0, 0, qRound(shadowOpacity * 255)));
        }
        // Three box passes of radius r spread like a Gaussian of about r; the shadow's
        // radius of 12 is its spread, so each pass takes a third of it.
        blurAlpha(m_shadow, qRound(shadowBlur * ratio / 3.0));
        // The blur works on alpha alone; keep the colour channels premultiplied black.
        for (int y = 0; y < m_shadow.height(); ++y) {
            auto* px = reinterpret_cast<QRgb*>(m_shadow.scanLine(y));
            for (int x = 0; x < m_shadow.width(); ++x)
                px[x] = qRgba(0, 0, 0, qAlpha(px[x]));
        }
        m_shadow.setDevicePixelRatio(ratio);
    }
    painter.drawImage(QPointF(0, 0), m_shadow);
    painter.fillPath(shape, pillColor);
}

void RecordingPill::mousePressEvent(QMouseEvent* event)
{
    // The panel moves when its background is dragged.
    if (event->button() == Qt::LeftButton)
        m_dragOffset = event->globalPosition().toPoint() - window()->pos();
}

// Moves the top-level window so the press point stays under the cursor. m_dragOffset is the
// cursor's offset from the window at the moment of the press.
void RecordingPill::mouseMoveEvent(QMouseEvent* event)
{
    if (event->buttons() & Qt::LeftButton)
        window()->move(event->globalPosition().toPoint() - m_dragOffset);
}
