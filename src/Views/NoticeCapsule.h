#pragma once

#include <QLabel>

// The model's transient notice: a dark capsule over the bottom edge of the main window that
// clicks go through. For a screen reader it is a notification named by its text, which the
// reader speaks when it shows, and again when a new notice takes the place of a shown one.
class NoticeCapsule : public QLabel {
    Q_OBJECT
public:
    explicit NoticeCapsule(QWidget* parent = nullptr);

    // Shows `text`, or hides the capsule for an empty one; `place` gives it its geometry
    // before it shows, so that a reader asking where it is never finds it without a size.
    void setNotice(const QString& text, const std::function<void()>& place);

protected:
    void paintEvent(QPaintEvent* event) override;
};
