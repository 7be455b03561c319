#include "desktop/inputgate.h"

#include "platform/inputhold.h"

#include <QApplication>
#include <QEnterEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QWheelEvent>

#include <functional>
#include <memory>
#include <optional>

// Qt's own way in for a key that is to reach the shortcuts first, as a key from the window
// system does: the override goes to the window's focus widget and, unless it takes the
// key, the shortcut map gets it. True when a shortcut fired. QtGui exports it for QTest,
// which declares it the same way.
Q_GUI_EXPORT bool qt_sendShortcutOverrideEvent(QObject *o, ulong timestamp, int k,
    Qt::KeyboardModifiers mods, const QString &text, bool autorep, ushort count);

namespace {

bool IsMouseEvent(QEvent::Type type)
{
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::NonClientAreaMouseButtonPress:
    case QEvent::NonClientAreaMouseButtonRelease:
    case QEvent::NonClientAreaMouseButtonDblClick:
    case QEvent::NonClientAreaMouseMove:
        return true;
    default:
        return false;
    }
}

// What the window system layer delivers for a person's hands.
bool IsInput(QEvent::Type type)
{
    if (IsMouseEvent(type))
        return true;
    switch (type) {
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease:
    case QEvent::NativeGesture:
    case QEvent::ContextMenu:
    case QEvent::Enter:
    case QEvent::Leave:
        return true;
    default:
        return false;
    }
}

// Qt 6.4 keeps a pointer event's point shared with the device's own, which the next
// pointer event overwrites; a copy kept for later would come out with another event's
// positions. So the point is made again, as it came, right before the copy goes out.
std::function<void(QEvent *)> PointRestorer(const QEvent *event)
{
    if (IsMouseEvent(event->type())) {
        const auto *mouse = static_cast<const QMouseEvent *>(event);
        return
            [type = mouse->type(), position = mouse->position(), scene = mouse->scenePosition(),
                global = mouse->globalPosition(), button = mouse->button(),
                buttons = mouse->buttons(), modifiers = mouse->modifiers(),
                device = QPointer<const QPointingDevice>(mouse->pointingDevice())](QEvent *copy) {
                if (!device)
                    return;
                const QMouseEvent again(
                    type, position, scene, global, button, buttons, modifiers, device);
                static_cast<QMouseEvent *>(copy)->point(0) = again.points().first();
            };
    }
    switch (event->type()) {
    case QEvent::Wheel: {
        const auto *wheel = static_cast<const QWheelEvent *>(event);
        return
            [position = wheel->position(), global = wheel->globalPosition(),
                pixels = wheel->pixelDelta(), angle = wheel->angleDelta(),
                buttons = wheel->buttons(), modifiers = wheel->modifiers(), phase = wheel->phase(),
                inverted = wheel->inverted(),
                device = QPointer<const QPointingDevice>(wheel->pointingDevice())](QEvent *copy) {
                if (!device)
                    return;
                const QWheelEvent again(position, global, pixels, angle, buttons, modifiers, phase,
                    inverted, Qt::MouseEventNotSynthesized, device);
                static_cast<QWheelEvent *>(copy)->point(0) = again.points().first();
            };
    }
    case QEvent::Enter: {
        const auto *enter = static_cast<const QEnterEvent *>(event);
        return
            [position = enter->position(), scene = enter->scenePosition(),
                global = enter->globalPosition(),
                device = QPointer<const QPointingDevice>(enter->pointingDevice())](QEvent *copy) {
                if (!device)
                    return;
                const QEnterEvent again(position, scene, global, device);
                static_cast<QEnterEvent *>(copy)->point(0) = again.points().first();
            };
    }
    default:
        return {};
    }
}

// An application event filter in front of every window. Input comes to a window
// spontaneously, straight from the window system layer; what windows and widgets pass on
// among themselves is not spontaneous and goes through untouched.
class InputGate final : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The event first: other events also reach objects being built or torn down.
        if (!event->spontaneous() || !IsInput(event->type()) || !watched->isWindowType()
            || m_handing.contains(event) || !InputHold::pending())
            return false;
        // A held key fires no shortcut now: taking the override asked for first lets the
        // key itself come, and that is held too. Its turn begins with the override again.
        event->accept();
        // The copy stays spontaneous, so the window and its widgets take it as the
        // person's (focus on click, a modal window in the way).
        auto copy = std::shared_ptr<QEvent>(event->clone());
        const auto restore = PointRestorer(event);
        const QPointer<QObject> target(watched);
        InputHold::handleAsInput(watched, [this, target, copy, restore] {
            if (!target)
                return;
            if (copy->type() == QEvent::ShortcutOverride) {
                handShortcut(target, *static_cast<const QKeyEvent *>(copy.get()));
                return;
            }
            const bool shortcutTookIt = copy->type() == QEvent::KeyPress && m_shortcutKey
                && m_shortcutKey->matches(target, *static_cast<const QKeyEvent *>(copy.get()));
            m_shortcutKey.reset();
            if (shortcutTookIt)
                return;
            if (restore)
                restore(copy.get());
            m_handing.append(copy.get());
            QCoreApplication::instance()->notify(target, copy.get());
            m_handing.removeOne(copy.get());
        });
        return true;
    }

private:
    // The key press that a shortcut took in its turn: at rest it would not come at all.
    struct ShortcutKey
    {
        QPointer<QObject> window;
        int key;
        Qt::KeyboardModifiers modifiers;

        bool matches(const QObject *target, const QKeyEvent &press) const
        {
            return window == target && press.key() == key && press.modifiers() == modifiers;
        }
    };

    // The held override goes the way of one from the window system: the focus widget may
    // take the key for itself, else a shortcut may fire (zoom keys, select all).
    void handShortcut(QObject *window, const QKeyEvent &key)
    {
        m_shortcutKey.reset();
        const QPointer<QObject> guard(window);
        const bool fired = qt_sendShortcutOverrideEvent(window, ulong(key.timestamp()), key.key(),
            key.modifiers(), key.text(), key.isAutoRepeat(), ushort(key.count()));
        if (fired && guard)
            m_shortcutKey = ShortcutKey { guard, key.key(), key.modifiers() };
    }

    QList<const QEvent *> m_handing;
    std::optional<ShortcutKey> m_shortcutKey;
};

} // namespace

void InstallInputGate()
{
    static QPointer<InputGate> gate;
    if (gate || !qApp)
        return;
    gate = new InputGate(qApp);
    qApp->installEventFilter(gate);
    InputHold::setIndicator([](bool holding) {
        if (holding)
            QGuiApplication::setOverrideCursor(Qt::BusyCursor);
        else
            QGuiApplication::restoreOverrideCursor();
    });
}
