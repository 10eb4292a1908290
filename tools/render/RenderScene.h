#pragma once

#include "helpers/ModelDoubles.h"

#include <QColor>
#include <QImage>
#include <QSize>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

class QWidget;

// What a scene draws with: a fresh application model on test doubles (one per scene and
// appearance, so nothing a scene changes leaks into the next), and the appearance in force.
class RenderContext {
public:
    explicit RenderContext(bool dark);

    ModelHarness& harness() { return *m_harness; }
    StagedModel& model() { return *m_harness->model; }
    bool dark() const { return m_dark; }

    // The image's size in device-independent pixels; empty means the widget's size hint.
    QSize size;
    // The room a screen leaves the scene's window inside the window manager's frame; empty
    // means room for every window at its designed size, whatever screen the tool runs on.
    QSize screen;
    // Painted under the widget; invalid means the window background, transparent keeps the
    // widget's own shape (the recording pill).
    QColor background;

    // Runs queued and timed work, for scenes whose widgets settle asynchronously.
    void settle(int ms = 0);

private:
    std::unique_ptr<ModelHarness> m_harness;
    bool m_dark;
};

// The room a 1920 × 1080 screen at a desktop scale of 2 leaves a window: 960 × 540 less
// openbox's title bar and borders, as the window manager frames the windows there.
inline constexpr QSize scaledScreenRoom{958, 529};

using RenderFunction = std::function<QWidget*(RenderContext&)>;

struct RenderScene {
    QString name;
    RenderFunction make;
};

// Every registered scene, in registration order within a file.
std::vector<RenderScene>& renderScenes();

// Builds the scene's widget in the appearance in force, laid out and settled as its image
// shows it (shown off screen).
std::unique_ptr<QWidget> buildScene(const RenderScene& scene, RenderContext& context);
// Draws a built scene at `scale` device pixels per pixel over the scene's background.
QImage drawScene(QWidget& widget, const RenderContext& context, qreal scale);

struct RenderSceneRegistrar {
    RenderSceneRegistrar(const char* name, RenderFunction make);
};

#define DICTARO_RENDER_JOIN2(a, b) a##b
#define DICTARO_RENDER_JOIN(a, b) DICTARO_RENDER_JOIN2(a, b)
// Registers a scene from its own source file: DICTARO_RENDER_SCENE("name", [](RenderContext& c) -> QWidget* {...});
#define DICTARO_RENDER_SCENE(name, ...) \
    static const RenderSceneRegistrar DICTARO_RENDER_JOIN(dictaroRenderScene, __LINE__)(name, __VA_ARGS__)
