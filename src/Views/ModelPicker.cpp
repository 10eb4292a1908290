/*
 * Builds the settings list of recognition models: a heading, one checkable ModelRow per entry of
 * allLocalModels, a link whose click re-emits noticesRequested, and a note. Toggling a row asks
 * the AppModel to select that model, then refresh sets every row's checked look, presence text and
 * enabled state from the model again, so the rows keep no choice of their own. refresh also runs
 * on five AppModel signals and on each show, which reads the models on disk again after changes
 * made while the picker was hidden.
 */
#include "Views/ModelPicker.h"

#include "Services/LocalSpeech.h"
#include "Stores/AppModel.h"
#include "Support/Palette.h"
#include "Support/LinkButton.h"
#include "Views/ModelRow.h"
#include "Views/ModelTabRules.h"
#include "Support/ThemedLabel.h"

#include <QVBoxLayout>

ModelPicker::ModelPicker(AppModel* model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_notices(new LinkButton(QStringLiteral("Авторы моделей и лицензии"), 11))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    column->addWidget(new ThemedLabel(QStringLiteral("Модель распознавания"), 22, QFont::DemiBold, &Palette::ink));
    for (LocalModelChoice choice : allLocalModels) {
        auto* row = new ModelRow(choice);
        // Toggled, not clicked: a screen reader toggles the row without a click. A click on
        // the chosen row unchecks it, and the refresh checks it again.
        connect(row, &QAbstractButton::toggled, this, [this, choice] {
            // m_model is a QPointer: once the AppModel is destroyed, a toggle selects nothing and
            // refresh returns at once.
            if (m_model)
                m_model->selectModel(choice);
            // The refresh puts the checked state back to the model's selection whatever
            // selectModel did; setSelected blocks the row's signals, so this does not toggle the
            // row again.
            refresh();
        });
        m_rows.append(row);
        column->addWidget(row);
    }
    column->addWidget(m_notices);
    connect(m_notices, &QPushButton::clicked, this, &ModelPicker::noticesRequested);
    auto* note = new ThemedLabel(QStringLiteral("Все модели распознают речь на вашем компьютере. Скачайте нужную "
                                                "модель один раз. При первом запуске подготовка может занять "
                                                "некоторое время."),
        11, QFont::Normal, &Palette::secondary);
    note->setWordWrap(true);
    column->addWidget(note);

    // A load writes the marker and a removal deletes the folder; both end with one of these.
    for (auto signal : {&AppModel::selectedModelChanged, &AppModel::downloadingChanged, &AppModel::installedChanged,
             &AppModel::finishingChanged, &AppModel::phaseChanged})
        connect(model, signal, this, &ModelPicker::refresh);
    // Run once now so the rows match the model before any signal arrives.
    refresh();
}

// A linear search over the rows; it gives nullptr for a model that has no row.
ModelRow* ModelPicker::row(LocalModelChoice model) const
{
    for (ModelRow* row : m_rows)
        if (row->model() == model)
            return row;
    return nullptr;
}

void ModelPicker::refresh()
{
    if (!m_model)
        return;
    // One flag for every row: while the model cannot change, all rows are disabled, the chosen one
    // included.
    const bool enabled = m_model->canChangeModel();
    for (ModelRow* row : m_rows) {
        row->setSelected(row->model() == m_model->selectedModel());
        // isInstalled is asked for each row on each refresh; nothing is cached.
        row->setPresent(LocalSpeech::isInstalled(row->model()));
        row->setEnabled(enabled);
    }
}

void ModelPicker::showEvent(QShowEvent* event)
{
    refresh();
    QWidget::showEvent(event);
}
