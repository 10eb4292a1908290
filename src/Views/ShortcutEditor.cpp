#include "Views/ShortcutEditor.h"

ShortcutEditor::ShortcutEditor(AppModel* model, QWidget* parent)
    : QDialog(parent)
{
    Q_UNUSED(model);
}
