#include "Views/SetupGuide.h"

SetupGuide::SetupGuide(AppModel* model, QWidget* parent)
    : QWidget(parent)
{
    Q_UNUSED(model);
}
