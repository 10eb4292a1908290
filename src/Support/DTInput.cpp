#include "Support/DTInput.h"

#include "Support/Palette.h"
#include "Support/Theme.h"

#include <QEvent>
#include <QLineEdit>
#include <QPainter>

namespace {

constexpr qreal radius = 10;
// The line edit keeps a small margin of its own around the text.
constexpr int padding = 12;

// Paints the field's shape under the line edit's own drawing, which then only adds the
// text, the caret and the selection.
class FieldLook : public QObject {
public:
    explicit FieldLook(QLineEdit* field)
        : QObject(field)
        , m_field(field)
    {
        recolor();
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The field's own colours are asked for again in the appearance now in force; setting
        // them is a palette change too, which needs no second round.
        if (watched == m_field && event->type() == QEvent::PaletteChange && !m_recoloring)
            recolor();
        if (watched == m_field && event->type() == QEvent::Paint) {
            QPainter painter(m_field);
            painter.setRenderHint(QPainter::Antialiasing);
            const QRectF box = m_field->rect();
            painter.fillPath(Theme::continuousRect(box, radius), Palette::background());
            painter.setPen(QPen(Palette::line(), 1));
            painter.drawPath(Theme::innerStroke(box, radius));
        }
        return false;
    }

private:
    void recolor()
    {
        QPalette palette = m_field->palette();
        palette.setColor(QPalette::Base, Qt::transparent);
        palette.setColor(QPalette::Text, Palette::ink());
        palette.setColor(QPalette::PlaceholderText, Palette::secondary());
        palette.setColor(QPalette::Highlight, Palette::accent());
        palette.setColor(QPalette::HighlightedText, Qt::white);
        m_recoloring = true;
        m_field->setPalette(palette);
        m_recoloring = false;
        m_field->update();
    }
    QLineEdit* m_field;
    bool m_recoloring = false;
};

}

void dtInput(QLineEdit* field)
{
    if (field->property("dtInput").toBool())
        return;
    field->setProperty("dtInput", true);
    field->setFrame(false);
    field->setFont(Theme::font(15));
    field->setAttribute(Qt::WA_MacShowFocusRect, false);
    field->setTextMargins(padding - 2, padding, padding - 2, padding);
    field->installEventFilter(new FieldLook(field));
}
