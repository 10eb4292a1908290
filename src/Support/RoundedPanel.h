#pragma once

#include <QFrame>
#include <functional>

class QVBoxLayout;

// A rounded background in a palette colour, optionally stroked inside its edge with the
// line colour: the settings rows card, the permission cards, the dictionary rows, the key badge.
class RoundedPanel : public QFrame {
    Q_OBJECT
public:
    RoundedPanel(qreal radius, std::function<QColor()> fill, bool stroked, QWidget* parent = nullptr);
    // Fills `owner` edge to edge with a section of the settings: the card colour, radius 12,
    // no stroke and no shadow; answers its rows' layout, padded 16 px, rows `spacing` apart.
    static QVBoxLayout* section(QWidget* owner, int spacing);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal m_radius;
    std::function<QColor()> m_fill;
    bool m_stroked;
};
