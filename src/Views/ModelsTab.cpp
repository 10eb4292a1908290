/*
 * Stacks the model picker, the model card and an error line, and passes the picker's
 * noticesRequested and the card's removalRequested on as the tab's own signals. The error line
 * mirrors AppModel::localError, read when the tab is built and on each localErrorChanged, and is
 * hidden while that text is empty.
 */
#include "Views/ModelsTab.h"

#include "Stores/AppModel.h"
#include "Support/Theme.h"
#include "Views/ModelCard.h"
#include "Views/ModelPicker.h"
#include "Support/ThemedLabel.h"

#include <QVBoxLayout>

ModelsTab::ModelsTab(AppModel* model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_picker(new ModelPicker(model, this))
    , m_card(new ModelCard(model, this))
    , m_error(new ThemedLabel(QString(), 12, QFont::Normal, &Theme::red, this))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(18);
    column->addWidget(m_picker);
    column->addWidget(m_card);
    m_error->setObjectName(QStringLiteral("errorLine"));
    // Selectable so that the user can copy the message into a report.
    m_error->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_error->setWordWrap(true);
    column->addWidget(m_error);
    connect(m_picker, &ModelPicker::noticesRequested, this, &ModelsTab::noticesRequested);
    connect(m_card, &ModelCard::removalRequested, this, &ModelsTab::removalRequested);
    connect(model, &AppModel::localErrorChanged, this, &ModelsTab::refreshError);
    refreshError();
}

void ModelsTab::refreshError()
{
    // Once the AppModel is gone, the line keeps its last text.
    if (!m_model)
        return;
    m_error->setText(m_model->localError());
    // The accessible name is the message itself, so a screen reader speaks it rather than a
    // generic label.
    m_error->setAccessibleName(m_model->localError());
    m_error->setVisible(!m_model->localError().isEmpty());
}
