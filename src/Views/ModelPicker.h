#pragma once

#include "Services/LocalModelChoice.h"

#include <QPointer>
#include <QWidget>

class AppModel;
class LinkButton;
class ModelRow;

// The model list of the settings: one row per model, the credits link and the note.
class ModelPicker : public QWidget {
    Q_OBJECT
public:
    explicit ModelPicker(AppModel* model, QWidget* parent = nullptr);

    ModelRow* row(LocalModelChoice model) const;
    // Reads the selection, the enabled state and each model's marker on disk again.
    void refresh();

signals:
    void noticesRequested();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QPointer<AppModel> m_model;
    QList<ModelRow*> m_rows;
    LinkButton* m_notices;
};
