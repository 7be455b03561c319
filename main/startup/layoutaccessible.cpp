#include "startup/layoutaccessible.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QWidget>

using namespace Qt::StringLiterals;

namespace {

class Grouping final : public QAccessibleWidget
{
public:
    explicit Grouping(QWidget *widget)
        : QAccessibleWidget(widget, QAccessible::Client)
    { }
};

// Read each time: a child window gets its caption from the window put into it.
class WorkspaceChild final : public QAccessibleWidget
{
public:
    explicit WorkspaceChild(QWidget *widget)
        : QAccessibleWidget(widget, QAccessible::Window)
    { }

    QAccessible::Role role() const override
    {
        return captioned() ? QAccessible::Window : QAccessible::Client;
    }
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name && captioned())
            return widget()->windowTitle();
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        if (!captioned())
            state.focusable = state.focused = false;
        return state;
    }

private:
    bool captioned() const { return !widget()->windowTitle().isEmpty(); }
};

QAccessibleInterface *LayoutInterface(const QString &className, QObject *object)
{
    // The class name first: Qt also asks about objects half torn down, which must not be
    // touched.
    const bool grouping = className == u"QMdiArea"_s || className == u"QFrame"_s;
    if (!object || (!grouping && className != u"QMdiSubWindow"_s))
        return nullptr;
    auto *widget = static_cast<QWidget *>(object);
    // A plain panel only: a class of Qt's own built on a frame has its interface by then.
    if (grouping)
        return new Grouping(widget);
    return new WorkspaceChild(widget);
}

} // namespace

void QuietLayoutForScreenReaders()
{
    static const bool installed = [] {
        QAccessible::installFactory(LayoutInterface);
        return true;
    }();
    Q_UNUSED(installed);
}
