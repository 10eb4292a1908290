/*
 * Keeps the scene registry and turns a scene into an image. Each DICTARO_RENDER_SCENE registrar
 * appends its scene to renderScenes() during static initialisation. A caller then builds each
 * scene on a fresh RenderContext with buildScene, which sizes it, shows it off screen and lets
 * queued work settle. drawScene then paints the built widget into an image at the chosen scale.
 */
#include "RenderScene.h"

#include "Support/Palette.h"
#include "Support/ScreenFit.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QWidget>

RenderContext::RenderContext(bool dark)
    : m_harness(std::make_unique<ModelHarness>(/*usePanel=*/false))
    , m_dark(dark)
{
}

// The loop runs at least once, so settle(0) still gives one pass. Each pass spends up to 10 ms on
// pending events, then delivers posted ones, until `ms` has elapsed.
void RenderContext::settle(int ms)
{
    QElapsedTimer timer;
    timer.start();
    do {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QCoreApplication::sendPostedEvents();
    } while (timer.elapsed() < ms);
}

std::vector<RenderScene>& renderScenes()
{
    // A function-local static exists before any registrar in another file's static initialiser
    // pushes into it, whatever order the files initialise in.
    static std::vector<RenderScene> scenes;
    return scenes;
}

RenderSceneRegistrar::RenderSceneRegistrar(const char* name, RenderFunction make)
{
    renderScenes().push_back({QString::fromUtf8(name), std::move(make)});
}

std::unique_ptr<QWidget> buildScene(const RenderScene& scene, RenderContext& context)
{
    // A scene whose make returns null yields a null widget.
    std::unique_ptr<QWidget> widget(scene.make(context));
    if (!widget)
        return nullptr;
    widget->setAttribute(Qt::WA_DontShowOnScreen);
    if (ScreenFit* fit = ScreenFit::of(widget.get()))
        fit->pinArea(context.screen.isEmpty() ? QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX) : context.screen);
    // The wanted size never falls below the minimum hint: a context size of 300 × 200 with a
    // minimum of 320 × 180 gives 320 × 200.
    const QSize wanted = context.size.isEmpty() ? widget->sizeHint() : context.size;
    const QSize size = wanted.expandedTo(widget->minimumSizeHint());
    widget->resize(size);
    widget->show();
    context.settle(50);
    // Resizing again after the first settle holds the image to `size`, whatever showing and the
    // queued work changed.
    widget->resize(size);
    context.settle(20);
    return widget;
}

QImage drawScene(QWidget& widget, const RenderContext& context, qreal scale)
{
    // The image is in device pixels: a 640 × 600 widget at scale 2 gives 1280 × 1200. The pixel
    // ratio lets the painter keep widget coordinates.
    QImage image(widget.size() * scale, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    const QColor background = context.background.isValid() ? context.background : Palette::background();
    // Rendering with DrawChildren alone leaves out the window background, so the fill supplies it.
    image.fill(background);
    QPainter painter(&image);
    widget.render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}
