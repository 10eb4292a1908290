#include "Support/MicrophoneMeter.h"

MicrophoneMeter::MicrophoneMeter(AppModel* model, QWidget* parent)
    : QWidget(parent)
{
    Q_UNUSED(model);
}
