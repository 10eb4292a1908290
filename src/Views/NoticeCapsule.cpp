#include "Views/NoticeCapsule.h"

#include "Support/Palette.h"
#include "Support/Theme.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPainter>

namespace {

class AccessibleNotice : public QAccessibleWidget {
public:
    explicit AccessibleNotice(QLabel* label)
        : QAccessibleWidget(label, QAccessible::Notification)
    {
    }

    QString text(QAccessible::Text kind) const override
    {
        if (kind == QAccessible::Name)
            return static_cast<QLabel*>(widget())->text();
        return QAccessibleWidget::text(kind);
    }
};

QAccessibleInterface* accessibleNotice(const QString& className, QObject* object)
{
    if (className == QLatin1String(NoticeCapsule::staticMetaObject.className()))
        if (auto* capsule = qobject_cast<NoticeCapsule*>(object))
            return new AccessibleNotice(capsule);
    return nullptr;
}

} // namespace

NoticeCapsule::NoticeCapsule(QWidget* parent)
    : QLabel(parent)
{
    static const bool factory = [] {
        QAccessible::installFactory(&accessibleNotice);
        return true;
    }();
    (void)factory;
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFont(Theme::font(13, QFont::Medium));
    setTextFormat(Qt::PlainText);
    setAlignment(Qt::AlignCenter);
    setContentsMargins(18, 11, 18, 11);
}

void NoticeCapsule::setNotice(const QString& notice, const std::function<void()>& place)
{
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
    painter.fillPath(Theme::continuousRect(shape, shape.height() / 2), Palette::ink());
    painter.setPen(Palette::background());
    painter.setFont(font());
    painter.drawText(contentsRect(), Qt::AlignCenter | Qt::TextWordWrap, text());
}
