/*
 * A label drawn as a pill in the ink colour with background-coloured text, transparent to the
 * mouse, and exposed to accessibility as a notification named by its text. setNotice hides it for
 * empty text, lets the caller's place function set its geometry before it shows, and sends name
 * and show events when a shown capsule's text changes.
 */
#include "Views/NoticeCapsule.h"

#include "Support/AccessibleFactory.h"
#include "Support/Palette.h"
#include "Support/Theme.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPainter>

namespace {

class AccessibleNotice : public QAccessibleWidget {
public:
    explicit AccessibleNotice(NoticeCapsule* label)
        : QAccessibleWidget(label, QAccessible::Notification)
    {
    }

    QString text(QAccessible::Text kind) const override
    {
        // widget() is the NoticeCapsule given to the constructor, a QLabel, so the cast holds.
        if (kind == QAccessible::Name)
            return static_cast<QLabel*>(widget())->text();
        return QAccessibleWidget::text(kind);
    }
};

} // namespace

NoticeCapsule::NoticeCapsule(QWidget* parent)
    : QLabel(parent)
{
    provideAccessible<NoticeCapsule, AccessibleNotice>();
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFont(Theme::font(13, QFont::Medium));
    setTextFormat(Qt::PlainText);
    setAlignment(Qt::AlignCenter);
    setContentsMargins(18, 11, 18, 11);
}

void NoticeCapsule::setNotice(const QString& notice, const std::function<void()>& place)
{
    // Both are read before setText, so they compare against the previous notice.
    const bool shown = !isHidden();
    const bool changed = notice != text();
    setText(notice);
    if (notice.isEmpty()) {
        hide();
        return;
    }
    place();
    if (!shown) {
        // Showing tells the reader by itself.
        show();
        return;
    }
    // The same text again sends no events; isVisible is also false while an ancestor is hidden,
    // though the capsule itself is not.
    if (!changed || !isVisible())
        return;
    // A new notice in place of a shown one: named anew, and shown again for readers that
    // speak a notification when it appears.
    QAccessibleEvent named(this, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&named);
    QAccessibleEvent appeared(this, QAccessible::ObjectShow);
    QAccessible::updateAccessibility(&appeared);
}

void NoticeCapsule::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF shape(rect());
    // A radius of half the height gives round ends at any width.
    painter.fillPath(Theme::continuousRect(shape, shape.height() / 2), Palette::ink());
    painter.setPen(Palette::background());
    painter.setFont(font());
    // The text is drawn here, not by QLabel, in the background colour; contentsRect leaves out the
    // 18 and 11 pixel margins.
    painter.drawText(contentsRect(), Qt::AlignCenter | Qt::TextWordWrap, text());
}
