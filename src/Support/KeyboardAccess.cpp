#include "Support/KeyboardAccess.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QScrollArea>

KeyboardAccess::KeyboardAccess(QObject* parent)
    : QObject(parent)
{
}

void KeyboardAccess::install()
{
    if (qApp && !qApp->findChild<KeyboardAccess*>(QString(), Qt::FindDirectChildrenOnly))
        qApp->installEventFilter(new KeyboardAccess(qApp));
}

void KeyboardAccess::bringIntoView(QWidget* widget)
{
    for (QWidget* above = widget->parentWidget(); above && !above->isWindow(); above = above->parentWidget()) {
        auto* area = qobject_cast<QScrollArea*>(above);
        // A scroll area's own bars and corner are its children too, outside what it scrolls.
        if (area && area->widget() && area->widget()->isAncestorOf(widget))
            area->ensureWidgetVisible(widget);
    }
}

bool KeyboardAccess::isReturn(const QKeyEvent& key)
{
    return (key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter)
        && (key.modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

bool KeyboardAccess::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::FocusIn && watched->isWidgetType()) {
        // A click lands on what the pointer shows, and the release must land there too; the
        // window coming back or a menu closing leaves the focus where the user last saw it.
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason != Qt::MouseFocusReason && reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
            bringIntoView(static_cast<QWidget*>(watched));
    } else if (event->type() == QEvent::KeyPress && watched->isWidgetType()) {
        // The key travels up from the focused widget until one takes it. A button that lets
        // Return pass (any but a dialog's default) has no use of its own for it: it acts.
        auto* key = static_cast<QKeyEvent*>(event);
        auto* button = qobject_cast<QAbstractButton*>(QApplication::focusWidget());
        if (isReturn(*key) && button && watched != button && static_cast<QWidget*>(watched)->isAncestorOf(button)
            && button->isEnabled() && !key->isAutoRepeat()) {
            key->accept();
            button->click();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}
