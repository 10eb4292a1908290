#include "Support/UpdateSettings.h"

UpdateSettings::UpdateSettings(QWidget* parent)
    : QWidget(parent)
{
}
