/*
 * A horizontal level bar that follows the model's audioLevel signal and tells assistive technology
 * only whether there is sound. A process-wide accessibility factory supplies the interface that
 * reports the value as words. setLevel stores the level, announces a change only when those words
 * change, and always schedules a repaint. Painting draws a faint rounded track, then a bar sized
 * by barWidth.
 */
#include "Support/MicrophoneMeter.h"

#include "Stores/AppModel.h"
#include "Support/Contrast.h"
#include "Support/Palette.h"
#include "Support/Theme.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPainter>

namespace {
constexpr qreal barHeight = 5;

// Screen readers hear the level as words, not as a number.
class MeterAccessible : public QAccessibleWidget {
public:
    explicit MeterAccessible(MicrophoneMeter* meter)
        : QAccessibleWidget(meter, QAccessible::Indicator)
    {
    }
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value)
            return MicrophoneMeter::accessibleValue(static_cast<MicrophoneMeter*>(widget())->level());
        return QAccessibleWidget::text(t);
    }
};

QAccessibleInterface* meterFactory(const QString& className, QObject* object)
{
    if (className == QLatin1String("MicrophoneMeter") && object && object->isWidgetType())
        return new MeterAccessible(static_cast<MicrophoneMeter*>(object));
    return nullptr;
}
}

MicrophoneMeter::MicrophoneMeter(AppModel* model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
{
    // The static's initializer runs once, so the factory is installed on the first construction
    // only.
    static const bool installed = (QAccessible::installFactory(meterFactory), true);
    Q_UNUSED(installed);
    setAccessibleName(QStringLiteral("Уровень микрофона"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    if (model) {
        connect(model, &AppModel::audioLevelChanged, this, [this] { setLevel(m_model->audioLevel()); });
        m_level = model->audioLevel();
    }
    setAccessibleDescription(accessibleValue(m_level));
}

QString MicrophoneMeter::accessibleValue(double level)
{
    // Any non-zero level counts as sound; only a level of exactly 0 reads as quiet.
    return level != 0 ? QStringLiteral("Есть звук") : QStringLiteral("Тихо");
}

void MicrophoneMeter::setLevel(double level)
{
    // Example: going from 0.2 to 0.5 only repaints, while going from 0 to 0.1 also sends a
    // value-change event.
    const bool changed = accessibleValue(level) != accessibleValue(m_level);
    m_level = level;
    if (changed) {
        setAccessibleDescription(accessibleValue(level));
        QAccessibleValueChangeEvent event(this, accessibleValue(level));
        QAccessible::updateAccessibility(&event);
    }
    update();
}

void MicrophoneMeter::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal top = (height() - barHeight) / 2;
    const QRectF track(0, top, width(), barHeight);
    QColor faint = Palette::lavender();
    faint.setAlphaF(0.18f);
    painter.fillPath(Theme::continuousRect(track, barHeight / 2), faint);
    // barWidth is level times width, so 0.25 on a 120 px track gives 30 px; zero or negative
    // levels draw only the track.
    const qreal bar = barWidth(m_level, width());
    if (bar <= 0)
        return;
    // The level reads against its track on the window or a card, deepened in the light
    // appearance where the pale lavender would barely show.
    QColor shown = Palette::lavender();
    // The colour goes through legibleOn against the faint track composed over the window
    // background, then over the card, the second pass starting from the first pass's result.
    for (const QColor& surface : {Palette::background(), Palette::card()})
        shown = Contrast::legibleOn(shown, Contrast::over(faint, surface));
    painter.fillPath(Theme::continuousRect(QRectF(0, top, bar, barHeight), barHeight / 2), shown);
}
