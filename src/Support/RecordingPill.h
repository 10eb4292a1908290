#pragma once

#include "Stores/AppModel.h"

#include <QDateTime>
#include <QPointer>
#include <QWidget>
#include <array>

class QAbstractButton;
class QLabel;
class QTimer;

// The dark pill of the recording panel: cancel, status (level bars, spinner or check mark),
// the clock or "Распознаём…", a divider and the finish button. Built anew for every show.
class RecordingPill : public QWidget {
    Q_OBJECT
public:
    enum class Status { bars,
        spinner,
        checkmark };
    enum class FinishAction { stop,
        cancel,
        none };

    // What the pill shows in one phase: the rules of the pill, free of any widget.
    struct Look {
        Status status;
        bool clock; // the elapsed time, else the text "Распознаём…"
        bool finishEnabled;
        FinishAction finish;
    };
    static Look look(DictationPhase phase);
    // The status's name for screen readers in a phase at a level.
    static QString statusName(DictationPhase phase, double level);
    // Height of bar `index` (0 to 10 from the left) at `level`.
    static qreal barHeight(double level, int index);
    // "%02d:%02d" of the whole seconds from `started` to `now`; 00:00 when `now` is earlier.
    static QString clockText(const QDateTime& started, const QDateTime& now);

    static constexpr QSize panelSize{390, 86};
    static constexpr int pillHeight = 66;

    explicit RecordingPill(AppModel* model, QWidget* parent = nullptr);

    // The capsule inside the panel; the rest of the panel holds only its shadow.
    QRectF capsule() const;
    QPainterPath capsuleShape() const;
    QString timeText() const;
    Status status() const;
    // The bar heights drawn right now (they ease towards barHeight() unless motion is reduced).
    std::array<qreal, 11> shownBars() const;

signals:
    void shapeChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void refresh();
    void tick();
    void finish();
    void layoutContent();
    int capsuleWidth() const;

    QPointer<AppModel> m_model;
    QAbstractButton* m_cancel;
    class StatusView;
    StatusView* m_status;
    class TimeLabel;
    TimeLabel* m_time;
    QWidget* m_divider;
    QAbstractButton* m_finish;
    QTimer* m_clock;
    QImage m_shadow;
    QPoint m_dragOffset;
};
