#pragma once

#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>

class QWidget;

// Tags the window that shows `content` with an identifier (its object name and its X11
// window role) and a title, once the content sits in a window. A main window first shown
// larger than 820 × 700 is brought down once to 640 × 580; and the main window stays out of
// sight while the application runs after a start at login that the user has not opened yet.
// The window manager keeps its own title bar.
class WindowIdentity : public QObject {
    Q_OBJECT
public:
    WindowIdentity(const QString& identifier, const QString& title, QWidget* content);

    // The strict size test of the one-time shrink, on the outer frame.
    static bool oversized(const QSize& frame);
    static constexpr QSize shrunkSize{640, 580};

    // One pass over the window that holds the content now.
    void configure();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void schedule();

    QString m_identifier;
    QString m_title;
    QPointer<QWidget> m_content;
    QPointer<QWidget> m_watchedWindow;
};
