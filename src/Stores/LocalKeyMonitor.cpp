#include "Stores/LocalKeyMonitor.h"

#include "Platform/Shortcuts.h"
#include "Stores/AppModel.h"

#include <QKeyEvent>

LocalKeyMonitor::LocalKeyMonitor(AppModel* model)
    : QObject(model), m_model(model)
{
}

bool LocalKeyMonitor::eventFilter(QObject* watched, QEvent* event)
{
    const bool down = event->type() == QEvent::KeyPress;
    if (!down && event->type() != QEvent::KeyRelease)
        return QObject::eventFilter(watched, event);
    // Qt delivers one key event to the window and again to each widget up the chain;
    // only the window's copy counts, so a press is seen once.
    if (!watched->isWindowType())
        return QObject::eventFilter(watched, event);
    AppModel* model = m_model.data();
    if (!model || model->editingShortcut() || !model->shortcuts())
        return false;
    const auto shortcut = model->shortcuts()->shortcut(ShortcutName::dictation);
    if (!shortcut)
        return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    const KeyboardShortcut pressed = model->shortcuts()->keyOf(*key);
    if (pressed.key != shortcut->key)
        return false;
    if (down) {
        if (((pressed.modifiers ^ shortcut->modifiers) & ModifierFlag::comparable) != 0)
            return false;
        if (!key->isAutoRepeat())
            model->shortcutDown();
        return true;
    }
    if (!model->m_shortcutHeld)
        return false;
    model->shortcutUp();
    return true;
}
