#pragma once

#include <QProgressBar>

class QTimer;

// A model operation's progress, on the model card and in the dashboard's state row: a thin
// determinate bar in the accent colour, or, with the range 0 to 0, a small spinning indicator
// for work that reports no bytes.
class ModelProgress : public QProgressBar {
    Q_OBJECT
public:
    explicit ModelProgress(QWidget* parent = nullptr);

    // A fraction of 0 to 1; any value outside (or not a number) shows as an empty bar.
    void setFraction(double fraction);
    void setIndeterminate(bool indeterminate);
    bool isIndeterminate() const { return maximum() == 0; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QTimer* m_spin;
    int m_angle = 0;
};
