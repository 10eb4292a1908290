#pragma once

#include "Support/MenuButton.h"

// The dashboard's microphone menu, drawn as the card's own field: the "mic" symbol and the
// device name on one line, 12 in from either edge. A name too long for the field is cut with
// "…"; the whole name is the tooltip and the accessible name. The field asks for no width of
// its own, so however long the name, it shares the row with the main button half and half.
class MicrophoneField : public MenuButton {
    Q_OBJECT
public:
    explicit MicrophoneField(QWidget* parent = nullptr);

    void setName(const QString& name);
    const QString& name() const { return m_name; }
    // The name as the field shows it at its present width.
    QString shownName() const;
    // Where the name may be drawn.
    QRect nameRect() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void restyle();

    QString m_name;
};
