#include "Views/ContentView.h"

ContentView::ContentView(AppModel* model, QWidget* parent)
    : QWidget(parent)
{
    Q_UNUSED(model);
}
