/*
 * Draws a row of checkable segments in an exclusive button group over a rounded, stroked
 * background; each segment's text doubles as its value. A user's toggle reaches the picked signal.
 * setValue raises m_setting for its whole run, so the toggled handler stays quiet. PickerSegment
 * sizes itself from its text and paints its own checked, pressed and focus states.
 */
#include "Views/SegmentedPicker.h"

#include "Support/Palette.h"
#include "Support/Theme.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QPainter>
#include <QScopedValueRollback>

namespace {
constexpr qreal outerRadius = 8;
constexpr qreal segmentRadius = 6;
// Margin around the segments; a segment is 28 - 2·2 = 24 px tall.
constexpr int inset = 2;
constexpr int pickerHeight = 28;
}

SegmentedPicker::SegmentedPicker(const QString& label, const QStringList& values, QWidget* parent)
    : QWidget(parent)
    , m_values(values)
    , m_group(new QButtonGroup(this))
{
    setAccessibleName(label);
    setFixedHeight(pickerHeight);
    // Fixed size, so the picker's width comes from the segments' own size hints.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(inset, inset, inset, inset);
    layout->setSpacing(0);
    m_group->setExclusive(true);
    for (const QString& value : values) {
        auto* button = new PickerSegment(value, this);
        m_group->addButton(button);
        layout->addWidget(button, 1);
        // Assistive technology toggles a checkable button instead of clicking it.
        connect(button, &QPushButton::toggled, this, [this, value](bool checked) {
            // Only the newly checked segment counts; the one losing its check also toggles, with
            // false, and is ignored.
            if (checked && !m_setting)
                emit picked(value);
        });
    }
}

QString SegmentedPicker::value() const
{
    const QAbstractButton* checked = m_group->checkedButton();
    return checked ? checked->text() : QString();
}

void SegmentedPicker::setValue(const QString& value)
{
    // The rollback restores the flag's previous value on every return path.
    const QScopedValueRollback<bool> quiet(m_setting, true);
    QPushButton* button = segment(value);
    if (button) {
        button->setChecked(true);
        return;
    }
    // An exclusive group never lets the last checked button go by itself.
    m_group->setExclusive(false);
    for (QAbstractButton* other : m_group->buttons())
        other->setChecked(false);
    m_group->setExclusive(true);
}

QPushButton* SegmentedPicker::segment(const QString& value) const
{
    for (QAbstractButton* button : m_group->buttons())
        if (button->text() == value)
            return static_cast<QPushButton*>(button);
    return nullptr;
}

void SegmentedPicker::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A disabled picker is drawn at 60% opacity.
    painter.setOpacity(isEnabled() ? 1.0 : 0.6);
    const QRectF box = rect();
    painter.fillPath(Theme::continuousRect(box, outerRadius), Palette::sidebar());
    painter.setPen(QPen(Palette::line(), 1));
    painter.drawPath(Theme::innerStroke(box, outerRadius));
}

PickerSegment::PickerSegment(const QString& text, QWidget* parent)
    : QPushButton(text, parent)
{
    setCheckable(true);
    setAutoDefault(false);
    setFont(Theme::font(13, QFont::Normal));
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(text);
}

QSize PickerSegment::sizeHint() const
{
    const QFontMetrics metrics(font());
    // Text 24 px wider than its advance: a 40 px title gives a 64×24 segment.
    return {metrics.horizontalAdvance(text()) + 24, pickerHeight - 2 * inset};
}

QSize PickerSegment::minimumSizeHint() const
{
    // Equal to the hint, so a layout never squeezes a segment below its text.
    return sizeHint();
}

void PickerSegment::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool enabled = isEnabled();
    const QRectF box = rect();
    if (isChecked()) {
        painter.fillPath(Theme::continuousRect(box, segmentRadius), Palette::card());
        painter.setPen(QPen(Palette::line(), 1));
        painter.drawPath(Theme::innerStroke(box, segmentRadius));
    } else if (isDown()) {
        QColor pressed = Palette::line();
        pressed.setAlphaF(0.5f);
        painter.fillPath(Theme::continuousRect(box, segmentRadius), pressed);
    }
    // The focus ring is drawn over whatever fill the state gave.
    if (hasFocus()) {
        painter.setPen(QPen(Theme::mark(), 1.5));
        painter.drawPath(Theme::innerStroke(box, segmentRadius, 1.5));
    }
    QColor ink = isChecked() ? Palette::ink() : Palette::secondary();
    // Disabled text is drawn at 55% alpha.
    if (!enabled)
        ink.setAlphaF(0.55f);
    painter.setPen(ink);
    painter.setFont(font());
    painter.drawText(box, Qt::AlignCenter, text());
}
