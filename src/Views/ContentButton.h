#pragma once

#include "Support/DTButton.h"

class QHBoxLayout;

// A windows' button whose label is a row of widgets (icon, texts, status) rather than one
// title: the model rows and the shortcut button. The widgets let clicks through to the button.
class ContentButton : public DTButton {
    Q_OBJECT
public:
    explicit ContentButton(QWidget* parent = nullptr);

    QHBoxLayout* contentLayout() const { return m_layout; }
    // Adds a widget to the label row and makes it transparent for the pointer.
    void addContent(QWidget* widget, int stretch = 0);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

private:
    QHBoxLayout* m_layout;
};
