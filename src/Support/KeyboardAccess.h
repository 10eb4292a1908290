#pragma once

#include <QObject>

class QAbstractButton;
class QKeyEvent;
class QWidget;

// What every window of the application does for a user at the keyboard, kept in one place
// for all of them, the ones still to come included:
// - a control that takes the focus from the keyboard or the program is scrolled into view
//   in each scroll area that holds it (a scroll area does so by itself only when the Tab
//   that moved the focus started inside it);
// - Return and Enter act on a focused button as Space does, where the button has no use of
//   its own for them.
// Installed once on the application; it watches the events on their way to the widgets.
class KeyboardAccess : public QObject {
    Q_OBJECT
public:
    static void install();

    // Scrolls every scroll area that holds `widget` (the innermost first) so that it shows.
    static void bringIntoView(QWidget* widget);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit KeyboardAccess(QObject* parent);
    static bool isReturn(const QKeyEvent& key);
};
