#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <functional>

class QLabel;
class QToolButton;
class QWidget;

// Small pieces the windows share: labels and symbol buttons whose colour follows the
// appearance. The colour is asked again every time the appearance changes.
using ColorRole = std::function<QColor()>;

QLabel* themedLabel(const QString& text, qreal pixelSize, QFont::Weight weight, ColorRole color,
    QWidget* parent = nullptr);
// Gives an existing label (or any widget's text) a colour that follows the appearance.
void followColor(QWidget* widget, ColorRole color);

// A flat button showing one symbol of the icon set.
QToolButton* symbolButton(const QString& symbol, int symbolSize, ColorRole color, const QString& accessibleName,
    const QString& toolTip, QWidget* parent = nullptr);
// Re-tints a button's symbol (a text beside it keeps the colour given by followColor).
void setButtonSymbol(QToolButton* button, const QString& symbol, int symbolSize, ColorRole color);

// A link-style button: text in the tint colour (or in `color` where given), underlined on
// hover, no frame.
QToolButton* linkButton(const QString& text, QWidget* parent = nullptr, const QString& symbol = QString(),
    ColorRole color = nullptr);
