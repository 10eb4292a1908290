#include "Support/LoginStartupSettings.h"

LoginStartupSettings::LoginStartupSettings(QWidget* parent)
    : QWidget(parent)
{
}
