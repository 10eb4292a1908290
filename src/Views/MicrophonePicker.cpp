#include "Views/MicrophonePicker.h"

#include <QStyleOptionComboBox>
#include <QStylePainter>

MicrophonePicker::MicrophonePicker(QWidget* parent)
    : QComboBox(parent)
{
    // The box's width comes from its row, never from the names in it.
    setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    setMinimumContentsLength(0);
    connect(this, &QComboBox::currentIndexChanged, this, &MicrophonePicker::followChoice);
}

void MicrophonePicker::followChoice()
{
    const QString name = currentText();
    setToolTip(name);
    setAccessibleDescription(name);
    update();
}

QRect MicrophonePicker::textRect() const
{
    QStyleOptionComboBox option;
    initStyleOption(&option);
    // The style draws the label one pixel in from either side of the edit field.
    return style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this).adjusted(1, 0, -1, 0);
}

QString MicrophonePicker::shownText() const
{
    return fontMetrics().elidedText(currentText(), Qt::ElideRight, textRect().width());
}

void MicrophonePicker::paintEvent(QPaintEvent*)
{
    // As the box draws itself, with the chosen name cut to the field instead of clipped.
    QStylePainter painter(this);
    painter.setPen(palette().color(QPalette::Text));
    QStyleOptionComboBox option;
    initStyleOption(&option);
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    option.currentText = shownText();
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}
