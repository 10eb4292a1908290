#pragma once

#include <QAccessible>
#include <QList>
#include <QString>
#include <QWidget>

// A view's controls found the way a screen reader tells them apart: by the name it reads out,
// which is the accessible name, or for a control without one (a button, a label) the text
// Qt's accessibility reads in its place. Widget tests find controls only through these.
inline QString spokenName(QWidget* widget)
{
    if (!widget->accessibleName().isEmpty())
        return widget->accessibleName();
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
    return face ? face->text(QAccessible::Name) : QString();
}

// Every control of type T under `root` read out as `name`, in the order of the widget tree.
template <typename T = QWidget>
QList<T*> allNamed(QWidget* root, const QString& name)
{
    QList<T*> found;
    for (T* widget : root->findChildren<T*>())
        if (spokenName(widget) == name)
            found << widget;
    return found;
}

// The first such control, one named on purpose before one read out by its text (a card's
// title and the text it titles may share the words); null when there is none.
template <typename T = QWidget>
T* named(QWidget* root, const QString& name)
{
    const QList<T*> found = allNamed<T>(root, name);
    for (T* widget : found)
        if (widget->accessibleName() == name)
            return widget;
    return found.isEmpty() ? nullptr : found.first();
}
