// A window of a designed size on screens of every size, offscreen: the size it takes, and how
// its page meets a room smaller than the design.
#include "Support/ScreenFit.h"
#include "helpers/WaitFor.h"

#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <gtest/gtest.h>

TEST(ScreenFit, TheDesignedSizeHoldsWhereTheAreaHoldsItWithTheFrame)
{
    struct Case {
        const char* what;
        QSize area;
        QMargins frame;
        QSize expected;
    };
    const QSize design(640, 600);
    const Case cases[] = {
        {"a large screen", {1280, 800}, {1, 20, 1, 1}, {640, 600}},
        {"exactly the room", {642, 621}, {1, 20, 1, 1}, {640, 600}},
        {"one pixel short", {642, 620}, {1, 20, 1, 1}, {640, 599}},
        {"scale 2 on 1920 × 1080", {960, 540}, {0, 10, 0, 1}, {640, 529}},
        {"scale 1.25 on 1366 × 768", {1093, 614}, {1, 16, 1, 1}, {640, 597}},
        {"scale 2 on 1280 × 800", {640, 400}, {1, 10, 1, 1}, {638, 389}},
        {"no room at all", {10, 10}, {20, 20, 20, 20}, {1, 1}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ScreenFit::fitted(design, c.area, c.frame), c.expected) << c.what;
}

namespace {

// A window of a title, a body that scrolls anyway, and a button under it.
struct Window {
    QWidget window;
    QScrollArea* body = new QScrollArea;
    QLabel* button = new QLabel(QStringLiteral("Готово"));

    explicit Window(ScreenFit::Page page)
    {
        auto* column = new QVBoxLayout(&window);
        column->addWidget(new QLabel(QStringLiteral("Заголовок")));
        auto* text = new QLabel(QStringLiteral("Строка\n").repeated(60));
        body->setWidget(text);
        column->addWidget(body, 1);
        column->addWidget(button);
        ScreenFit::install(&window, QSize(560, 490), page);
    }
    QScrollBar* windowScroll() { return ScreenFit::of(&window)->scrollArea()->verticalScrollBar(); }
    void show(QSize room)
    {
        ScreenFit::of(&window)->pinArea(room);
        window.show();
        deliverPosted();
    }
    // Where the button lies in the part of the window that shows.
    bool buttonShows()
    {
        const QRect place(button->mapTo(&window, QPoint(0, 0)), button->size());
        return window.rect().contains(place);
    }
};

} // namespace

TEST(ScreenFit, AWindowThatFitsKeepsItsDesignAndShowsNoScrollBar)
{
    for (auto page : {ScreenFit::Page::scrolls, ScreenFit::Page::shrinks}) {
        Window w(page);
        w.show(QSize(1920, 1080));
        EXPECT_EQ(w.window.size(), QSize(560, 490));
        EXPECT_EQ(ScreenFit::of(&w.window)->page()->size(), QSize(560, 490));
        EXPECT_EQ(w.windowScroll()->maximum(), 0);
        EXPECT_FALSE(ScreenFit::of(&w.window)->scrollArea()->focusPolicy() & Qt::TabFocus);
    }
}

TEST(ScreenFit, ASmallerRoomScrollsThePageOrShrinksItsScrollingBody)
{
    const QSize room(960, 300);
    Window scrolls(ScreenFit::Page::scrolls);
    scrolls.show(room);
    EXPECT_EQ(scrolls.window.size(), QSize(560, 300));
    // The page keeps what its content wants (only empty room goes), the window scrolls over it
    // down to the button.
    QWidget* page = ScreenFit::of(&scrolls.window)->page();
    const int wanted = std::min(490, page->sizeHint().height());
    ASSERT_GT(wanted, 300);
    EXPECT_TRUE(waitFor([&] { return scrolls.windowScroll()->maximum() == wanted - 300; }, 2000))
        << scrolls.windowScroll()->maximum() << " to scroll over a page of " << page->height();
    EXPECT_EQ(page->height(), wanted);
    EXPECT_FALSE(scrolls.buttonShows());
    scrolls.windowScroll()->setValue(scrolls.windowScroll()->maximum());
    EXPECT_TRUE(scrolls.buttonShows());

    Window shrinks(ScreenFit::Page::shrinks);
    shrinks.show(room);
    EXPECT_EQ(shrinks.window.size(), QSize(560, 300));
    // The body gives up the height; the button shows without scrolling the window.
    EXPECT_TRUE(waitFor([&] { return shrinks.buttonShows(); }, 2000));
    EXPECT_EQ(shrinks.windowScroll()->maximum(), 0);
    EXPECT_LT(shrinks.body->height(), 300);
}
