#include "RenderScene.h"

#include <QTest>

RenderContext::RenderContext(bool dark)
    : m_harness(std::make_unique<ModelHarness>(/*usePanel=*/false))
    , m_dark(dark)
{
}

void RenderContext::settle(int ms)
{
    ModelHarness::spin(ms);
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
