#pragma once

// What a screen reader finds in a window, for tests.

#include "desktop/webhtmlview.h"

#include <QAccessible>
#include <QStringList>
#include <QWidget>

namespace AccessProbe {

// Every control a person can reach by keyboard has a name a screen reader can say; the
// result view counts as one control, whatever the engine puts inside it.
inline QStringList UnnamedControls(QWidget *window)
{
    QStringList unnamed;
    const QList<QWidget *> widgets = window->findChildren<QWidget *>();
    for (QWidget *widget : widgets) {
        if (!widget->isVisibleTo(window) || !(widget->focusPolicy() & Qt::TabFocus))
            continue;
        bool insideView = false;
        for (QWidget *up = widget; up && !insideView; up = up->parentWidget())
            insideView = qobject_cast<WebHtmlView *>(up) && up != widget;
        if (insideView)
            continue;
        QAccessibleInterface *face = QAccessible::queryAccessibleInterface(widget);
        if (!face || face->text(QAccessible::Name).trimmed().isEmpty())
            unnamed << widget->objectName() + u'/'
                    + QString::fromLatin1(widget->metaObject()->className());
    }
    return unnamed;
}

} // namespace AccessProbe
