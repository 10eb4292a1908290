#pragma once

#include "Services/LocalModelChoice.h"
#include "Views/ContentButton.h"

class ThemedLabel;

// One model of the picker: its icon, title, size text and whether it is on this computer.
// The selected row carries an accent stroke and is the checked one.
class ModelRow : public ContentButton {
    Q_OBJECT
public:
    explicit ModelRow(LocalModelChoice model, QWidget* parent = nullptr);

    LocalModelChoice model() const { return m_model; }
    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }
    void setPresent(bool present);
    QString statusText() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void describe();
    LocalModelChoice m_model;
    bool m_selected = false;
    ThemedLabel* m_icon;
    ThemedLabel* m_status;
};
