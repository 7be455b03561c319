#include "desktop/webdocumentfocus.h"

#include <QAccessible>
#include <QList>
#include <QWidget>

#include <utility>

// The engine's accessible objects are of classes its library keeps private, type information
// included, so the undefined-behaviour sanitizer's vptr check takes any call on one for a
// call on no object: CMake builds this file alone without that check.
bool AnnounceWebDocument(QWidget *view, const QString &name)
{
    if (!QAccessible::isActive())
        return false;
    // They also come and go with the renderer's tree: held by id and looked up again before
    // each use, a gone one is no longer found.
    QAccessibleInterface *document = nullptr;
    QList<QAccessible::Id> pending;
    if (QAccessibleInterface *face = QAccessible::queryAccessibleInterface(view))
        pending << QAccessible::uniqueId(face);
    // The document sits a level or two below the view's own object.
    for (int depth = 0; depth < 3 && !document && !pending.isEmpty(); ++depth) {
        QList<QAccessible::Id> next;
        for (const QAccessible::Id id : std::as_const(pending)) {
            QAccessibleInterface *face = QAccessible::accessibleInterface(id);
            if (!face || !face->isValid())
                continue;
            if (face->role() == QAccessible::WebDocument) {
                document = face;
                break;
            }
            for (int i = 0; i < face->childCount(); ++i) {
                if (QAccessibleInterface *child = face->child(i))
                    next << QAccessible::uniqueId(child);
            }
        }
        pending = next;
    }
    if (!document || document->text(QAccessible::Name) != name)
        return false;
    QAccessibleEvent event(document, QAccessible::Focus);
    QAccessible::updateAccessibility(&event);
    return true;
}
