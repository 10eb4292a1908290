#pragma once

#include "Services/LocalModelChoice.h"

#include <QPointer>
#include <QWidget>

class AppModel;
class DTButton;
class QLabel;
class ThemedLabel;

// The first page a new user sees: one row per speech model and a button to go on. Nothing
// is downloaded here; the choice is only recorded.
class ModeChoiceView : public QWidget {
    Q_OBJECT
public:
    explicit ModeChoiceView(AppModel* model, QWidget* parent = nullptr);

    static QString title(LocalModelChoice model);
    static QString subtitle(LocalModelChoice model);

    DTButton* row(LocalModelChoice model) const { return m_rows[int(model)]; }

private:
    void refresh();
    void confirm();

    QPointer<AppModel> m_model;
    DTButton* m_rows[3] = {};
    ThemedLabel* m_marks[3] = {};
    DTButton* m_continue = nullptr;
    bool m_refreshing = false;
};
