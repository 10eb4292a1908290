// Return on buttons and the focus kept in sight, for every window at once.
#include <gtest/gtest.h>

#include "Support/KeyboardAccess.h"
#include "Support/MenuButton.h"
#include "helpers/WaitFor.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <memory>

namespace {

// KeyboardAccess::install runs before every test. The windows below are plain Qt widgets with
// nothing registered on them one by one.
struct KeyboardAccessTest : ::testing::Test {
    void SetUp() override { KeyboardAccess::install(); }

    // Shows the window and gives it the keyboard.
    static void present(QWidget& window)
    {
        window.show();
        QApplication::setActiveWindow(&window);
        // A fatal assertion in this helper returns only from the helper, and the calling test goes
        // on.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }
};

} // namespace

TEST_F(KeyboardAccessTest, ReturnActsOnTheFocusedButtonOnce)
{
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* plain = new QPushButton(QStringLiteral("Начать"), &window);
    auto* check = new QCheckBox(QStringLiteral("Применять"), &window);
    auto* field = new QLineEdit(&window);
    column->addWidget(plain);
    column->addWidget(check);
    column->addWidget(field);
    present(window);
    QSignalSpy clicks(plain, &QPushButton::clicked);

    plain->setFocus(Qt::TabFocusReason);
    // A click count of exactly one shows Return presses the focused button once, not twice.
    QTest::keyClick(plain, Qt::Key_Return);
    EXPECT_EQ(clicks.count(), 1);
    // Keypad Enter arrives as Key_Enter with KeypadModifier and acts like Return.
    QTest::keyClick(plain, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(clicks.count(), 2);
    // Return with a modifier is another key.
    QTest::keyClick(plain, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(clicks.count(), 2);

    check->setFocus(Qt::TabFocusReason);
    // On a check box, Return toggles it as a click would.
    QTest::keyClick(check, Qt::Key_Return);
    EXPECT_TRUE(check->isChecked());

    // A field is no button: its Return stays its own.
    field->setFocus(Qt::TabFocusReason);
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(clicks.count(), 2);

    plain->setEnabled(false);
    // With the button disabled, a Return sent to the window clicks nothing.
    QTest::keyClick(&window, Qt::Key_Return);
    EXPECT_EQ(clicks.count(), 2);
}

TEST_F(KeyboardAccessTest, ADialogsButtonsActOnceAndTheFocusedOneActs)
{
    QDialog dialog;
    auto* column = new QVBoxLayout(&dialog);
    auto* other = new QPushButton(QStringLiteral("По умолчанию"), &dialog);
    // other is not auto-default and done is the dialog's default button. The test therefore checks
    // that Return on other presses other and leaves done alone.
    other->setAutoDefault(false);
    auto* done = new QPushButton(QStringLiteral("Готово"), &dialog);
    done->setDefault(true);
    column->addWidget(other);
    column->addWidget(done);
    present(dialog);
    QSignalSpy otherClicks(other, &QPushButton::clicked);
    QSignalSpy doneClicks(done, &QPushButton::clicked);

    other->setFocus(Qt::TabFocusReason);
    QTest::keyClick(other, Qt::Key_Return);
    EXPECT_EQ(otherClicks.count(), 1);
    EXPECT_EQ(doneClicks.count(), 0) << "Return pressed the default button, not the focused one";
    done->setFocus(Qt::TabFocusReason);
    QTest::keyClick(done, Qt::Key_Return);
    EXPECT_EQ(doneClicks.count(), 1);
}

TEST_F(KeyboardAccessTest, FocusFromOutsideAScrollAreaBringsTheControlIntoView)
{
    QWidget window;
    window.resize(300, 200);
    auto* column = new QVBoxLayout(&window);
    auto* before = new QPushButton(QStringLiteral("Вкладка"), &window);
    auto* scroll = new QScrollArea(&window);
    scroll->setWidgetResizable(true);
    // The area itself takes no focus, so a Tab from before goes straight to the first row inside
    // it.
    scroll->setFocusPolicy(Qt::NoFocus);
    auto* page = new QWidget;
    auto* rows = new QVBoxLayout(page);
    QList<QPushButton*> buttons;
    // Twelve rows of at least 40 px overflow the 200 px window, so the area has to scroll.
    for (int i = 0; i < 12; ++i) {
        buttons << new QPushButton(QStringLiteral("Строка %1").arg(i), page);
        buttons.back()->setMinimumHeight(40);
        rows->addWidget(buttons.back());
    }
    scroll->setWidget(page);
    column->addWidget(before);
    column->addWidget(scroll, 1);
    present(window);

    // True only when the widget's whole rectangle, mapped into viewport coordinates, lies inside
    // the viewport.
    const auto shows = [&](QWidget* widget) {
        const QRect place(widget->mapTo(scroll->viewport(), QPoint(0, 0)), widget->size());
        return scroll->viewport()->rect().contains(place);
    };
    // Tab focus on the last row scrolls down to it. This leaves the first row above the visible
    // part for the next check.
    buttons.last()->setFocus(Qt::TabFocusReason);
    EXPECT_TRUE(shows(buttons.last()));
    EXPECT_GT(scroll->verticalScrollBar()->value(), 0);
    // From the control above the area, Tab lands on its first row, above what is shown.
    before->setFocus(Qt::TabFocusReason);
    QTest::keyClick(before, Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), buttons.first());
    EXPECT_TRUE(shows(buttons.first())) << "the focused row is out of sight";

    // A click lands where the pointer shows: nothing moves under it.
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    const int scrolled = scroll->verticalScrollBar()->value();
    // Focus given by the mouse leaves the scroll value exactly where it was.
    buttons[5]->setFocus(Qt::MouseFocusReason);
    EXPECT_EQ(scroll->verticalScrollBar()->value(), scrolled);
}

TEST_F(KeyboardAccessTest, AMenuButtonOpensByItsActionAfterAnsweringAndShowsTheMenuAsItsChild)
{
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* button = new MenuButton(&window);
    button->setText(QStringLiteral("Parakeet v3"));
    button->setAccessibleName(QStringLiteral("Модель"));
    auto* menu = new QMenu(button);
    QAction* chosen = menu->addAction(QStringLiteral("GigaAM v3"));
    button->setMenu(menu);
    column->addWidget(button);
    present(window);

    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(button);
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(face->role(), QAccessible::ButtonMenu);
    EXPECT_TRUE(face->state().hasPopup);
    QAccessibleActionInterface* actions = face->actionInterface();
    ASSERT_NE(actions, nullptr);
    EXPECT_TRUE(actions->actionNames().contains(QAccessibleActionInterface::showMenuAction()));
    EXPECT_TRUE(actions->actionNames().contains(QAccessibleActionInterface::pressAction()));
    // While the menu is closed, the button exposes no accessible children.
    EXPECT_EQ(face->childCount(), 0);

    // The action returns at once; the menu opens right after, as the button's child. The menu
    // runs its own loop while open: what is seen then is seen from a timer inside it.
    bool opened = false;
    int children = -1;
    QObject* child = nullptr;
    int index = -1;
    // The probe runs every 5 ms, inside the menu's own loop once the menu is open. The opened flag
    // makes it record the children only once. It then triggers the item so the menu closes and the
    // loop ends.
    QTimer probe;
    QObject::connect(&probe, &QTimer::timeout, [&] {
        if (opened || !menu->isVisible())
            return;
        opened = true;
        children = face->childCount();
        if (QAccessibleInterface* first = face->child(0)) {
            child = first->object();
            index = face->indexOfChild(first);
        }
        // An item chosen without a click closes the menu as a click does.
        chosen->trigger();
    });
    probe.start(5);
    actions->doAction(QAccessibleActionInterface::showMenuAction());
    // doAction has already returned, and the menu is not yet visible.
    EXPECT_FALSE(menu->isVisible());
    // waitFor keeps events flowing until the menu has opened and closed again.
    ASSERT_TRUE(waitFor([&] { return opened && !menu->isVisible(); })) << "the menu did not open, or stayed open";
    EXPECT_EQ(children, 1);
    EXPECT_EQ(child, menu);
    EXPECT_EQ(index, 0);
    // Once the menu is closed, the child is gone again.
    EXPECT_EQ(face->childCount(), 0);

    button->setEnabled(false);
    // A disabled button no longer offers the show-menu action.
    EXPECT_FALSE(actions->actionNames().contains(QAccessibleActionInterface::showMenuAction()));
}
