// The setup sheet at each of its steps.

#include "RenderScene.h"

#include "Views/SetupSheet.h"

namespace {

// refreshPermissions comes after the system double's microphone status and trust are set, so the
// model reads this step's values. The shortcut label and 560 × 490 size are the same for every
// step.
SetupSheet* sheet(RenderContext& c, bool installed, bool microphone, bool accessibility)
{
    c.model().setInstalled(installed);
    c.harness().system->status = microphone ? SystemAccess::MicrophoneStatus::authorized : SystemAccess::MicrophoneStatus::denied;
    c.harness().system->trusted = accessibility;
    c.model().refreshPermissions();
    c.model().setShortcutLabel(QStringLiteral("⌃⌥Пробел"));
    c.size = QSize(560, 490);
    return new SetupSheet(&c.model());
}

} // namespace

// Step 1 has nothing granted. Step 2 lacks only the microphone, step 3 lacks only accessibility,
// and step 4 has everything.
DICTARO_RENDER_SCENE("setup-guide-step1", [](RenderContext& c) -> QWidget* { return sheet(c, false, false, false); });
DICTARO_RENDER_SCENE("setup-guide-step2", [](RenderContext& c) -> QWidget* { return sheet(c, true, false, true); });
DICTARO_RENDER_SCENE("setup-guide-step3", [](RenderContext& c) -> QWidget* { return sheet(c, true, true, false); });
DICTARO_RENDER_SCENE("setup-guide-step4", [](RenderContext& c) -> QWidget* { return sheet(c, true, true, true); });
