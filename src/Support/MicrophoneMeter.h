#pragma once

#include <QPointer>
#include <QWidget>

class AppModel;

// The bar meter of the recording level that the main window draws while recording: a faint
// lavender track with the level drawn over it, as wide as the level says (never clamped).
class MicrophoneMeter : public QWidget {
    Q_OBJECT
public:
    explicit MicrophoneMeter(AppModel* model, QWidget* parent = nullptr);

    double level() const { return m_level; }
    void setLevel(double level);
    // What a screen reader hears for a level.
    static QString accessibleValue(double level);
    // The level bar's width on a track of `width`.
    static qreal barWidth(double level, qreal width) { return level * width; }

    QSize sizeHint() const override { return {120, 5}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPointer<AppModel> m_model;
    double m_level = 0;
};
