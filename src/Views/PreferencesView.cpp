#include "Views/PreferencesView.h"

PreferencesView::PreferencesView(AppModel* model, QWidget* parent)
    : QWidget(parent)
{
    Q_UNUSED(model);
}
