#pragma once

#include <QToolButton>

// A tool button without a frame or a fill of its own: what it shows lies on the card. Its
// text takes the palette's button text; a button with a menu shows no arrow.
class FlatButton : public QToolButton {
    Q_OBJECT
public:
    // `padding` as style sheets write it ("0", "2px 4px"); empty leaves the style's own.
    explicit FlatButton(const QString& padding = QString(), QWidget* parent = nullptr);
};
