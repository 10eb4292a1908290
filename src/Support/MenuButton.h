#pragma once

#include <QPushButton>

// A button whose menu pops up on a press: by the pointer, by Space or Return, and by a screen
// reader's action. Qt's own accessibility runs that action inside the request and answers only
// once the menu has closed, so a screen reader hangs on it for as long as the menu is open;
// here the request is answered first and the menu opens right after. While it is open, the
// menu is the button's child for the reader, who finds its items there.
class MenuButton : public QPushButton {
    Q_OBJECT
public:
    explicit MenuButton(QWidget* parent = nullptr);

    void setMenu(QMenu* menu);
};
