#pragma once

#include <QWidget>

class HeroWaves;

// The main window's header image: a title and a line under it on the background colour
// under rounded corners, the waves at the trailing edge and a thin line around all of it.
class Hero : public QWidget {
    Q_OBJECT
public:
    Hero(const QString& title, const QString& subtitle, QWidget* parent = nullptr);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    HeroWaves* m_waves;
    QWidget* m_border;
};
