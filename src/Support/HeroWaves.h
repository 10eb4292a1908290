#pragma once

#include <QWidget>

// The decorative ribbons of the page headers; its caller sets its frame.
class HeroWaves : public QWidget {
    Q_OBJECT
public:
    explicit HeroWaves(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};
