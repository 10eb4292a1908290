#pragma once

#include <QProcess>
#include <QSize>
#include <QString>
#include <QStringList>

// A screen of a size of its own beside the session's: another X server with a window manager,
// on the session's D-Bus, accessibility bus and audio server. An application started with its
// display sees this screen alone, framed and placed by the window manager as a desktop does.
class PrivateScreen {
public:
    explicit PrivateScreen(QSize pixels);
    ~PrivateScreen();
    PrivateScreen(const PrivateScreen&) = delete;
    PrivateScreen& operator=(const PrivateScreen&) = delete;

    // The server and its window manager answer.
    bool ready() const { return m_ready; }
    QString display() const { return m_display; }
    QSize pixels() const { return m_pixels; }
    // Runs an X tool (xdotool, xwininfo, xprop) on this screen and answers its output, trimmed.
    QString output(const QString& program, const QStringList& arguments) const;

private:
    bool start();

    QSize m_pixels;
    QProcess m_server;
    QProcess m_windowManager;
    QString m_display;
    bool m_ready = false;
};
