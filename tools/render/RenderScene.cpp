#include "RenderScene.h"

#include <QCoreApplication>
#include <QElapsedTimer>

RenderContext::RenderContext(bool dark)
    : m_harness(std::make_unique<ModelHarness>(/*usePanel=*/false))
    , m_dark(dark)
{
}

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
    static std::vector<RenderScene> scenes;
    return scenes;
}

RenderSceneRegistrar::RenderSceneRegistrar(const char* name, RenderFunction make)
{
    renderScenes().push_back({QString::fromUtf8(name), std::move(make)});
}
