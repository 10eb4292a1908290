// The shortcut sheet, at rest and while it records.

#include "RenderScene.h"

#include "Views/ShortcutRecorder.h"
#include "Views/ShortcutEditor.h"

DICTARO_RENDER_SCENE("shortcut-editor", [](RenderContext& c) -> QWidget* { return new ShortcutEditor(&c.model()); });

DICTARO_RENDER_SCENE("shortcut-editor-recording", [](RenderContext& c) -> QWidget* {
    auto* editor = new ShortcutEditor(&c.model());
    editor->findChild<ShortcutRecorderField*>()->setRecording(true);
    return editor;
});
