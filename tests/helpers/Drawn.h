#pragma once

#include <QImage>
#include <QRegion>
#include <QWidget>

// The widget's own drawing on a transparent image, without any window background.
inline QImage drawn(QWidget& widget)
{
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}
