/*
 * A push button whose accessible interface reports it as a menu button and exposes its open menu
 * as an extra child. Screen-reader actions that show the menu are deferred through the event loop,
 * so the request returns before the menu's own loop starts. setMenu makes the menu close on a
 * choice and announce a child reorder after each show and hide.
 */
#include "Support/MenuButton.h"

#include "Support/AccessibleFactory.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QMenu>
#include <QPointer>
#include <QTimer>

namespace {

class AccessibleMenuButton : public QAccessibleWidget {
public:
    explicit AccessibleMenuButton(MenuButton* button)
        : QAccessibleWidget(button, QAccessible::ButtonMenu)
    {
    }

    QString text(QAccessible::Text kind) const override
    {
        QString text = QAccessibleWidget::text(kind);
        if (kind == QAccessible::Name && text.isEmpty())
            text = QString(button()->text()).remove(QLatin1Char('&'));
        return text;
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.hasPopup = true;
        state.pressed = button()->isDown();
        state.expandable = true;
        state.expanded = menuShown();
        state.collapsed = !state.expanded;
        return state;
    }

    // While the menu is visible it becomes one extra child appended after the widget's real
    // children; child() and indexOfChild() use that same index, the real child count.
    int childCount() const override { return QAccessibleWidget::childCount() + (menuShown() ? 1 : 0); }

    QAccessibleInterface* child(int index) const override
    {
        const int widgets = QAccessibleWidget::childCount();
        if (index == widgets && menuShown())
            return QAccessible::queryAccessibleInterface(button()->menu());
        return QAccessibleWidget::child(index);
    }

    int indexOfChild(const QAccessibleInterface* child) const override
    {
        if (child && menuShown() && child->object() == button()->menu())
            return QAccessibleWidget::childCount();
        return QAccessibleWidget::indexOfChild(child);
    }

    QStringList actionNames() const override
    {
        QStringList names;
        if (button()->isEnabled() && button()->menu())
            names << showMenuAction() << pressAction();
        return names + QAccessibleWidget::actionNames();
    }

    void doAction(const QString& name) override
    {
        if (name != showMenuAction() && name != pressAction()) {
            QAccessibleWidget::doAction(name);
            return;
        }
        if (!button()->isEnabled() || !button()->menu())
            return;
        // The menu runs its own event loop until it closes: it must not run inside the request.
        QMetaObject::invokeMethod(
            button(), [target = QPointer<QPushButton>(button())] {
                if (target && target->isEnabled())
                    target->showMenu();
            },
            Qt::QueuedConnection);
    }

private:
    QPushButton* button() const { return static_cast<QPushButton*>(widget()); }
    bool menuShown() const { return button()->menu() && button()->menu()->isVisible(); }
};

} // namespace

MenuButton::MenuButton(QWidget* parent)
    : QPushButton(parent)
{
    provideAccessible<MenuButton, AccessibleMenuButton>();
}

void MenuButton::setMenu(QMenu* menu)
{
    QPushButton::setMenu(menu);
    if (!menu)
        return;
    // An item chosen by a screen reader's action closes the menu, as a click on it does.
    connect(menu, &QMenu::triggered, menu, &QWidget::hide);
    // A reader that asked for the button's children before sees the menu come and go, once
    // it has (the signals come just before).
    for (auto signal : {&QMenu::aboutToShow, &QMenu::aboutToHide})
        connect(menu, signal, this, [this] {
            // A zero-delay timer posts the reorder notice after the show or hide has taken effect,
            // so the child count read then is correct.
            QTimer::singleShot(0, this, [this] {
                QAccessibleEvent event(this, QAccessible::ObjectReorder);
                QAccessible::updateAccessibility(&event);
            });
        });
}
