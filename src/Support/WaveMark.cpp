/*
 * Draws the brand SVG centred in a fixed square widget and picks a light or a dark renderer by the
 * theme at paint time. Both renderers come from one resource file, loaded once into a static. The
 * dark one is built from the file's text with one colour literal replaced. A renderer that fails
 * to load stays null, and the widget then paints nothing.
 */
#include "Support/WaveMark.h"

#include "Support/Theme.h"

#include <QFile>
#include <QPainter>
#include <QStringDecoder>
#include <QSvgRenderer>

WaveMark::WaveMark(qreal size, QWidget* parent)
    : QWidget(parent)
    , m_size(size)
{
    // Rounded to whole pixels: a size of 22.4 gives a 22 by 22 widget, and sizeHint rounds the
    // same way.
    const int side = qRound(size);
    setFixedSize(side, side);
}

QSize WaveMark::sizeHint() const
{
    return {qRound(m_size), qRound(m_size)};
}

std::optional<QByteArray> WaveMark::darkSource(const QByteArray& source)
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder.decode(source);
    // A decoding error leaves the dark image absent instead of rendering from damaged text.
    if (decoder.hasError())
        return std::nullopt;
    text.replace(QStringLiteral("#344F5D"), QStringLiteral("#F6F1E7"));
    return text.toUtf8();
}

WaveMark::Images WaveMark::load(const QString& path)
{
    Images images;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return images;
    const QByteArray source = file.readAll();
    auto light = std::make_shared<QSvgRenderer>(source);
    if (light->isValid())
        images.light = light;
    if (auto dark = darkSource(source)) {
        auto renderer = std::make_shared<QSvgRenderer>(*dark);
        if (renderer->isValid())
            images.dark = renderer;
    }
    return images;
}

const WaveMark::Images& WaveMark::images()
{
    // A function-local static: the file is read on the first call only, and a failed load stays
    // failed for the rest of the process.
    static const Images images = load(QStringLiteral(":/BrandWave.svg"));
    return images;
}

void WaveMark::paintEvent(QPaintEvent*)
{
    const auto& renderer = Theme::isDark() ? images().dark : images().light;
    if (!renderer)
        return;
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    // Fits the SVG's own size inside the widget, keeping its proportions: a 100 by 50 default size
    // in a 22 by 22 widget is drawn at 22 by 11, offset 5.5 pixels down.
    const QSizeF drawn = QSizeF(renderer->defaultSize()).scaled(QSizeF(size()), Qt::KeepAspectRatio);
    renderer->render(&painter,
        QRectF(QPointF((width() - drawn.width()) / 2, (height() - drawn.height()) / 2), drawn));
}
