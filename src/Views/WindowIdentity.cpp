/*
 * Tags the window holding a content widget with an identifier and a title, and shrinks the main
 * window once when it is oversized. Each Show or ParentChange of the content, or of its current
 * window, schedules configure() for the next turn of the event loop. The object is the content's
 * child and watches through event filters. For the main identifier it also hides the window during
 * a background login start.
 */
#include "Views/WindowIdentity.h"

#include "Stores/LaunchState.h"

#include <QEvent>
#include <QTimer>
#include <QWidget>

namespace {
const QString mainIdentifier = QStringLiteral("main");
}

WindowIdentity::WindowIdentity(const QString& identifier, const QString& title, QWidget* content)
    : QObject(content)
    , m_identifier(identifier)
    , m_title(title)
    , m_content(content)
{
    content->installEventFilter(this);
    // Only the main window reacts when the background-login state turns on.
    if (identifier == mainIdentifier) {
        connect(LaunchState::instance(), &LaunchState::backgroundLoginChanged, this, [this](bool hidden) {
            if (hidden)
                schedule();
        });
    }
    schedule();
}

bool WindowIdentity::oversized(const QSize& frame)
{
    // The test is strict on each side. 820 × 700 passes unchanged, while 821 × 600 or 800 × 701 is
    // oversized.
    return frame.width() > 820 || frame.height() > 700;
}

void WindowIdentity::schedule()
{
    // The content may not sit in its window yet; the pass looks once the event loop turns.
    QTimer::singleShot(0, this, &WindowIdentity::configure);
}

bool WindowIdentity::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Show || event->type() == QEvent::ParentChange)
        schedule();
    return QObject::eventFilter(watched, event);
}

void WindowIdentity::configure()
{
    if (!m_content)
        return;
    QWidget* window = m_content->window();
    if (!window)
        return;
    if (window != m_watchedWindow) {
        // A later showing of the window itself (after it was hidden) also runs a pass.
        if (m_watchedWindow)
            m_watchedWindow->removeEventFilter(this);
        m_watchedWindow = window;
        // The content already has this filter from the constructor, so it is installed only on a
        // window that differs from the content.
        if (window != m_content)
            window->installEventFilter(this);
    }
    // The object name doubles as the marker that tagging ran. A window that already carries the
    // identifier is not retitled or resized again, which keeps the shrink to one time.
    if (window->objectName() != m_identifier) {
        window->setObjectName(m_identifier);
        window->setWindowRole(m_identifier);
        window->setWindowTitle(m_title);
        // A 900 × 600 frame is oversized because 900 is more than 820, so the window is resized to
        // 640 × 580.
        if (m_identifier == mainIdentifier && oversized(window->frameGeometry().size()))
            window->resize(shrunkSize);
    }
    if (m_identifier != mainIdentifier)
        return;
    // The window is hidden only if it is visible, so a main window already out of sight is left as
    // it is.
    if (LaunchState::instance()->backgroundLogin() && window->isVisible())
        window->hide();
}
