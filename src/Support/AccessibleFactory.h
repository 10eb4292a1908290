#pragma once

#include <QAccessible>
#include <QString>

// Gives every widget of class `Widget`, and of its subclasses that no factory knows by their own
// names (Qt asks for each class name up the line), the accessible interface `Interface`, built
// from the widget. Installed once per process, when the first such widget is made.
template <typename Widget, typename Interface>
void provideAccessible()
{
    static const bool installed = [] {
        QAccessible::installFactory([](const QString& className, QObject* object) -> QAccessibleInterface* {
            if (className == QLatin1String(Widget::staticMetaObject.className()))
                if (auto* widget = qobject_cast<Widget*>(object))
                    return new Interface(widget);
            return nullptr;
        });
        return true;
    }();
    (void)installed;
}
