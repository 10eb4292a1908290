#pragma once

#include <QFrame>

class QVBoxLayout;

// The rounded container of the windows: card colour (tint when highlighted), a line stroke
// and a faint shadow. Content goes into contentLayout(), already padded 18 px.
class Card : public QFrame {
    Q_OBJECT
public:
    explicit Card(bool highlighted = false, QWidget* parent = nullptr);

    QVBoxLayout* contentLayout() const { return m_layout; }
    bool isHighlighted() const { return m_highlighted; }
    void setHighlighted(bool highlighted);
    QColor fill() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QVBoxLayout* m_layout;
    bool m_highlighted;
};
