#pragma once

#include <QFont>
#include <QLabel>
#include <functional>

// A text or a symbol of the icon set in a colour of the palette. A colour of its own would
// stay at the old appearance's, so the label asks for it again whenever its palette changes
// (a new appearance reaches every widget as a palette change).
class ThemedLabel : public QLabel {
    Q_OBJECT
public:
    using Color = std::function<QColor()>;

    ThemedLabel(const QString& text, qreal pixelSize, QFont::Weight weight, Color color, QWidget* parent = nullptr);
    static ThemedLabel* symbol(const QString& name, int pixelSize, Color color, QWidget* parent = nullptr);

    void setColor(Color color);
    void setSymbol(const QString& name);
    QString symbolName() const { return m_symbol; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void recolor();
    Color m_color;
    QString m_symbol;
    int m_symbolSize = 0;
    bool m_recoloring = false;
};
