#pragma once

#include <QMargins>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <optional>

class QScreen;
class QScrollArea;
class QWidget;

// Keeps a window of a designed size on its screen. Where the screen's available area holds
// the window with the window manager's frame around it, the window has exactly its designed
// size; where it does not (a scaled desktop, a small laptop), the window takes what the area
// holds and its content scrolls. It follows the window to another screen and the area as
// panels come and go.
class ScreenFit : public QObject {
    Q_OBJECT
public:
    // How the page meets a window smaller than its design.
    enum class Page {
        // It keeps the height its content wants at its width (its designed height at most: only
        // empty room goes), and the window scrolls over it.
        scrolls,
        // It gives up height down to what its layout needs at least, the rest of its own
        // scrolling part: a window whose body scrolls anyway keeps its header and its buttons
        // in view. Where even that does not fit, the window scrolls over it too.
        shrinks,
    };

    // Moves the window's layout, and everything laid out in it, onto a page in a scroll area
    // that fills the window. The page is `size` at most; an empty `size` is the page's own size
    // (a layout that fixes its size). Children placed by hand (an overlay) stay on the window,
    // over the part that shows.
    static ScreenFit* install(QWidget* window, QSize size = QSize(), Page page = Page::scrolls);
    // The fit that install() put on this window, or null.
    static ScreenFit* of(QWidget* window);

    // The window's size for its design's `size` in an area of `area` with `frame` around it.
    static QSize fitted(QSize size, QSize area, QMargins frame);

    QScrollArea* scrollArea() const { return m_scroll; }
    QWidget* page() const { return m_page; }
    // Fits into this room (inside the frame) from now on instead of the screen's: the
    // rendering tool draws windows as a small screen shows them.
    void pinArea(QSize room);

    // Sizes the window for its screen now, and moves it back inside the area when it reaches
    // beyond it.
    void refit();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    ScreenFit(QWidget* window, QWidget* page, QScrollArea* scroll, QSize size);
    class PageWidget;
    QMargins frame() const;
    void followScreen();

    QPointer<QWidget> m_window;
    QWidget* m_page;
    QScrollArea* m_scroll;
    QSize m_size;
    std::optional<QSize> m_pinned;
    QPointer<QScreen> m_screen;
    bool m_followed = false;
    // Brought inside the area since it was last shown, with its frame known.
    bool m_placed = false;
};
