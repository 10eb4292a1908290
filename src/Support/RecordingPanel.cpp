#include "Support/RecordingPanel.h"

#include "Platform/Compositing.h"
#include "Support/RecordingPill.h"

#include <QCursor>
#include <QGuiApplication>
#include <QPainterPath>
#include <QPolygonF>
#include <QRegion>
#include <QScreen>
#include <QWidget>

namespace {
constexpr int bottomMargin = 24;
}

RecordingPanel::RecordingPanel() = default;

RecordingPanel::~RecordingPanel() = default;

void RecordingPanel::show(AppModel* model)
{
    if (!m_window) {
        // Bypassing the window manager keeps the panel out of its focus handling altogether,
        // shows it on every desktop and lets it lie above full-screen windows, which the
        // manager's stacking layers would otherwise put over a "stays on top" window.
        m_window = std::make_unique<QWidget>(nullptr,
            Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus
                | Qt::X11BypassWindowManagerHint);
        m_window->setAttribute(Qt::WA_ShowWithoutActivating);
        m_window->setAttribute(Qt::WA_TranslucentBackground);
        m_window->setAttribute(Qt::WA_X11DoNotAcceptFocus);
        m_window->setFocusPolicy(Qt::NoFocus);
        m_window->setWindowTitle(QStringLiteral("Диктаро"));
        m_window->setFixedSize(RecordingPill::panelSize);
    }
    if (m_pill) {
        m_pill->hide();
        m_pill->deleteLater();
    }
    m_composited = compositingManagerRunning();
    m_pill = new RecordingPill(model, m_window.get());
    QObject::connect(m_pill, &RecordingPill::shapeChanged, m_window.get(), [this] { shape(); });
    m_pill->show();
    shape();
    place();
    m_window->show();
    m_window->raise();
}

void RecordingPanel::hide()
{
    if (!m_window)
        return;
    m_window->hide();
    if (m_pill) {
        // A pill's own button may be what hides it; let its click finish first.
        m_pill->hide();
        m_pill->deleteLater();
        m_pill = nullptr;
    }
}

void RecordingPanel::place()
{
    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    const QSize size = RecordingPill::panelSize;
    m_window->move(area.x() + area.width() / 2 - size.width() / 2, area.y() + area.height() - bottomMargin - size.height());
}

void RecordingPanel::shape()
{
    if (!m_pill)
        return;
    // Without a compositor the transparent corners would be black: cut the window to the
    // pill (its shadow needs the compositor anyway).
    if (m_composited) {
        m_window->clearMask();
        return;
    }
    const QPolygonF outline = m_pill->capsuleShape().toFillPolygon();
    m_window->setMask(QRegion(outline.toPolygon(), Qt::WindingFill));
}
