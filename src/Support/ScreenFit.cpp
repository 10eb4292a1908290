#include "Support/ScreenFit.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLayout>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>
#include <algorithm>

namespace {

// The frame the window manager last drew around one of our windows. A window that has not
// been mapped yet has no frame of its own to measure, and the window manager draws them all
// alike.
QMargins& lastFrame()
{
    static QMargins frame;
    return frame;
}

// The position that brings `outer` inside `area` along one axis, or keeps it where it fits.
int inside(int start, int length, int areaStart, int areaLength)
{
    if (length >= areaLength)
        return areaStart;
    return std::clamp(start, areaStart, areaStart + areaLength - length);
}

} // namespace

// The scrolled page: the window's former layout on a body that fills it. The scroll area makes
// a page no lower than the height it asks for at its width, where it asks for one, and no lower
// than its minimum otherwise. A page that scrolls asks for what its content wants, texts
// wrapped at that width; a page that shrinks asks for nothing, and its layout's minimum lets
// the part that scrolls give up height.
class ScreenFit::PageWidget : public QWidget {
public:
    PageWidget(QLayout* layout, Page kind)
        : m_body(new QWidget(this))
    {
        setAutoFillBackground(false);
        m_body->setAutoFillBackground(false);
        if (layout)
            m_body->setLayout(layout); // takes it off the window, with the widgets it lays out
        QSizePolicy policy = sizePolicy();
        policy.setHeightForWidth(kind == Page::scrolls);
        setSizePolicy(policy);
    }

    QSize sizeHint() const override { return m_body->sizeHint(); }
    QSize minimumSizeHint() const override { return m_body->minimumSizeHint(); }
    int heightForWidth(int width) const override
    {
        return m_body->hasHeightForWidth() ? m_body->heightForWidth(width) : m_body->sizeHint().height();
    }

protected:
    bool event(QEvent* event) override
    {
        // The body's layout changed what it needs: the scroll area asks again.
        if (event->type() == QEvent::LayoutRequest)
            updateGeometry();
        return QWidget::event(event);
    }
    void resizeEvent(QResizeEvent*) override { m_body->setGeometry(rect()); }

private:
    QWidget* m_body;
};

ScreenFit::ScreenFit(QWidget* window, QWidget* page, QScrollArea* scroll, QSize size)
    : QObject(window)
    , m_window(window)
    , m_page(page)
    , m_scroll(scroll)
    , m_size(size)
{
    window->installEventFilter(this);
    page->installEventFilter(this);
}

ScreenFit* ScreenFit::install(QWidget* window, QSize size, Page kind)
{
    auto* page = new PageWidget(window->layout(), kind);
    page->setObjectName(QStringLiteral("screenFitPage"));
    const QSize designed = size.isValid() ? size : page->sizeHint();
    page->setMaximumSize(designed);

    auto* scroll = new QScrollArea(window);
    scroll->setObjectName(QStringLiteral("screenFitScroll"));
    // The window's own background shows through; where everything fits, nothing of the scroll
    // area can be seen at all.
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    // Only the controls on the page take the keyboard, never the frame around them.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setWidgetResizable(true);
    scroll->setWidget(page);
    page->setAutoFillBackground(false); // setWidget() turns it on
    auto* fill = new QVBoxLayout(window);
    fill->setContentsMargins(0, 0, 0, 0);
    fill->setSpacing(0);
    fill->addWidget(scroll);

    auto* fit = new ScreenFit(window, page, scroll, designed);
    fit->refit();
    return fit;
}

ScreenFit* ScreenFit::of(QWidget* window)
{
    return window ? window->findChild<ScreenFit*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

QSize ScreenFit::fitted(QSize size, QSize area, QMargins frame)
{
    const QSize room(area.width() - frame.left() - frame.right(), area.height() - frame.top() - frame.bottom());
    return size.boundedTo(room).expandedTo(QSize(1, 1));
}

void ScreenFit::pinArea(QSize room)
{
    m_pinned = room;
    refit();
}

QMargins ScreenFit::frame() const
{
    if (QWindow* handle = m_window->windowHandle(); handle && m_window->isVisible()) {
        const QMargins own = handle->frameMargins();
        if (!own.isNull())
            lastFrame() = own;
        return own.isNull() ? lastFrame() : own;
    }
    return lastFrame();
}

void ScreenFit::refit()
{
    if (!m_window)
        return;
    if (m_pinned) {
        m_window->setFixedSize(fitted(m_size, *m_pinned, {}));
        return;
    }
    followScreen();
    QScreen* screen = m_window->screen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    const QMargins frame = this->frame();
    const QSize size = fitted(m_size, area.size(), frame);
    const bool resized = m_window->size() != size;
    if (resized || m_window->minimumSize() != size || m_window->maximumSize() != size)
        m_window->setFixedSize(size);
    if (!m_window->isVisible() || (!resized && m_placed))
        return;
    // A window placed while it was larger than the area, or before its frame was known,
    // may reach past the area's edge; once the frame is known it is brought inside, and
    // after that it stays wherever the user moves it.
    const QRect outer(m_window->pos(), size.grownBy(frame));
    const QPoint place(inside(outer.x(), outer.width(), area.x(), area.width()),
        inside(outer.y(), outer.height(), area.y(), area.height()));
    if (place != outer.topLeft())
        m_window->move(place);
    m_placed = !frame.isNull();
}

void ScreenFit::followScreen()
{
    QWindow* handle = m_window->windowHandle();
    if (!handle)
        return;
    if (!m_followed) {
        m_followed = true;
        connect(handle, &QWindow::screenChanged, this, &ScreenFit::refit);
    }
    QScreen* screen = handle->screen();
    if (screen == m_screen)
        return;
    if (m_screen)
        disconnect(m_screen, nullptr, this, nullptr);
    m_screen = screen;
    if (screen)
        connect(screen, &QScreen::availableGeometryChanged, this, &ScreenFit::refit);
}

bool ScreenFit::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_page && event->type() == QEvent::LayoutRequest) {
        // The page needs another height: the scroll area sizes it anew.
        QCoreApplication::postEvent(m_scroll, new QEvent(QEvent::LayoutRequest));
    } else if (watched == m_window && event->type() == QEvent::Show) {
        m_placed = false;
        refit();
    } else if (watched == m_window && event->type() == QEvent::Move) {
        // The window manager has framed the window: its frame is known from now on.
        refit();
    }
    return QObject::eventFilter(watched, event);
}
