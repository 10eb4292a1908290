#pragma once

#include <QPointer>
#include <QWidget>

class AppModel;
class ModelCard;
class ModelPicker;
class QLabel;

// The "Модели" tab: the model picker, the model card and the red error line under them.
class ModelsTab : public QWidget {
    Q_OBJECT
public:
    explicit ModelsTab(AppModel* model, QWidget* parent = nullptr);

signals:
    void noticesRequested();
    void removalRequested();

private:
    void refreshError();

    QPointer<AppModel> m_model;
    ModelPicker* m_picker;
    ModelCard* m_card;
    QLabel* m_error;
};
