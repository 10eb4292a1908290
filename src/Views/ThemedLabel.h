#pragma once

#include <QFont>
#include <QLabel>
#include <functional>

// A text or a symbol of the icon set in a colour of the palette, re-tinted whenever the
// appearance changes (an explicit colour would otherwise stay at the old appearance's).
class ThemedLabel : public QLabel {
    Q_OBJECT
public:
    using Color = std::function<QColor()>;

    ThemedLabel(const QString& text, qreal pixelSize, QFont::Weight weight, Color color, QWidget* parent = nullptr);
    static ThemedLabel* symbol(const QString& name, int pixelSize, Color color, QWidget* parent = nullptr);

    void setColor(Color color);
    void setSymbol(const QString& name);
    QString symbolName() const { return m_symbol; }

private:
    void recolor();
    Color m_color;
    QString m_symbol;
    int m_symbolSize = 0;
};
