#pragma once

#include "Support/FlatButton.h"

#include <functional>

// A flat button showing one symbol of the icon set in a colour of the palette, tinted again
// whenever its palette changes.
class SymbolButton : public FlatButton {
    Q_OBJECT
public:
    using Color = std::function<QColor()>;

    SymbolButton(const QString& symbol, int symbolSize, Color color, const QString& accessibleName,
        const QString& toolTip, QWidget* parent = nullptr);

protected:
    void changeEvent(QEvent* event) override;

private:
    void tint();
    QString m_symbol;
    Color m_color;
};
