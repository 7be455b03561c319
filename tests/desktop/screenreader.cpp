/*
 * Runs a private X display and session bus and acts on them as a screen reader does, so that a
 * test can read and operate other programs. startDesktop has to come first: it starts Xvfb, then
 * dbus-daemon, and puts their addresses into this process's environment. startScreenReader then
 * raises the screen reader flag, connects libatspi and registers for events. After that,
 * application() copies a program's accessible tree into AccessibleNode values, which can be
 * searched, dumped or handed to setText, press and pressed. activate and pressKey go straight to
 * the X server. A start step that fails returns false and leaves its reason in m_error.
 */
#include "screenreader.h"

// glib's headers name struct fields "signals", which Qt's keyword macro would rewrite.
#pragma push_macro("signals")
#undef signals
#include <atspi/atspi.h>
#pragma pop_macro("signals")

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QStandardPaths>

// Last: Xlib's macros (None, Bool, Status) would clash with names in the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

using namespace Qt::StringLiterals;

namespace {

// Covers waiting for a helper's first line, the call that raises the flag, and the longer patience
// libatspi has with a program that is starting up.
constexpr int StartTimeoutMs = 30000;
// A program loading a page may keep its thread busy for a while; a client gives up on a
// call after this long (screen readers wait less: 800 ms by libatspi's default).
constexpr int CallTimeoutMs = 5000;
// Bounds of one reading: a program exposing more is a fault of its own.
constexpr int MaxDepth = 64;
// Shared by the whole tree and not set anew for each branch; application() discards a reading that
// uses it up.
constexpr int MaxNodes = 20000;
// Registering and deregistering both walk this list, so the destructor takes back exactly the
// kinds that listen() asks for.
constexpr const char *EventKinds[] = { "object:", "window:", "document:", "focus:" };

// Takes over a string that libatspi allocated and frees it. A null pointer, as after a failed
// call, gives an empty string.
QString TakeText(gchar *text)
{
    const QString taken = text ? QString::fromUtf8(text) : QString();
    g_free(text);
    return taken;
}

// Takes over a reference the caller already owns and adds none, so the caller must not release it
// as well. Copies share that one reference, and the last to go drops it.
std::shared_ptr<void> Hold(gpointer object)
{
    return std::shared_ptr<void>(object, [](void *held) { g_object_unref(held); });
}

// Only lends the pointer: it stays valid while the node or a copy of it exists.
AtspiAccessible *Object(const AccessibleNode &node)
{
    return static_cast<AtspiAccessible *>(node.object.get());
}

// The node and its subtree. The client's cache is off, so each call asks the program. An
// object that does not answer ends the reading (budget 0): the caller reads again later
// rather than wait out every call of the subtree.
AccessibleNode Read(AtspiAccessible *object, int depth, int *budget)
{
    AccessibleNode node;
    // Takes over the caller's reference before the first call that can fail, so the early returns
    // below release it too.
    node.object = Hold(object);
    GError *error = nullptr;
    // Clears the error, because a GError pointer must be null before the next call may use it.
    // Setting the shared budget to 0 also ends the loops of the callers further up the recursion.
    const auto failed = [&] {
        const bool any = error != nullptr;
        g_clear_error(&error);
        if (any)
            *budget = 0;
        return any;
    };
    node.role = TakeText(atspi_accessible_get_role_name(object, &error));
    if (failed())
        return node;
    node.name = TakeText(atspi_accessible_get_name(object, &error));
    if (failed())
        return node;
    // A missing state set does not end the reading; the flags just keep their defaults.
    if (AtspiStateSet *states = atspi_accessible_get_state_set(object)) {
        node.focusable = atspi_state_set_contains(states, ATSPI_STATE_FOCUSABLE);
        node.showing = atspi_state_set_contains(states, ATSPI_STATE_SHOWING);
        g_object_unref(states);
    }
    const int count = atspi_accessible_get_child_count(object, &error);
    // At the depth limit the node is kept without its children, and the budget is left as it is.
    if (failed() || depth >= MaxDepth)
        return node;
    for (int i = 0; i < count && *budget > 0; ++i) {
        // Paid before the child is read, so an index that yields no object costs one as well. With
        // a budget of 1 and three children, the first is read and the loop ends.
        --*budget;
        AtspiAccessible *child = atspi_accessible_get_child_at_index(object, i, &error);
        if (failed())
            break;
        if (child)
            node.children.append(Read(child, depth + 1, budget));
    }
    return node;
}

// The first line a starting helper prints (a display number, a bus address).
QString FirstLine(QProcess &process)
{
    const QDeadlineTimer deadline(StartTimeoutMs);
    // Waits in steps of 100 ms so that it notices a helper that has died. It may end without a
    // line; the callers find that out by checking the text.
    while (
        !process.canReadLine() && process.state() != QProcess::NotRunning && !deadline.hasExpired())
        process.waitForReadyRead(100);
    return QString::fromLocal8Bit(process.readLine()).trimmed();
}

// Asks politely first and kills after five seconds. A process that was not started, or has already
// ended, is left alone.
void Stop(QProcess &process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(5000);
    }
}

// "role 'name'" of the object and of each parent up to the application.
QStringList PathUp(AtspiAccessible *object)
{
    QStringList path;
    // The loop releases one reference at each step, so it needs one of its own; the caller's is
    // not touched.
    g_object_ref(object);
    for (int depth = 0; object && depth < MaxDepth; ++depth) {
        GError *error = nullptr;
        const QString role = TakeText(atspi_accessible_get_role_name(object, &error));
        g_clear_error(&error);
        const QString name = TakeText(atspi_accessible_get_name(object, &error));
        g_clear_error(&error);
        path << role + u" '"_s + name + u'\'';
        // The climb ends at the application, so the desktop above it is not listed. Errors are
        // cleared and not reported: an object that fails to answer leaves an empty role or name in
        // the path.
        AtspiAccessible *parent
            = role == u"application" ? nullptr : atspi_accessible_get_parent(object, &error);
        g_clear_error(&error);
        g_object_unref(object);
        object = parent;
    }
    // Reached with an object only when the depth limit ended the loop; the reference to the next
    // parent is then still held.
    if (object)
        g_object_unref(object);
    return path;
}

} // namespace

// Walks the tree breadth first, so matches nearer the root come earlier. The pointers lead into
// this tree and are valid only as long as it exists unchanged.
QList<const AccessibleNode *> AccessibleNode::findAll(
    const std::function<bool(const AccessibleNode &)> &holds,
    const std::function<bool(const AccessibleNode &)> &prune) const
{
    QList<const AccessibleNode *> found;
    QList<const AccessibleNode *> pending { this };
    while (!pending.isEmpty()) {
        const AccessibleNode *node = pending.takeFirst();
        if (holds(*node))
            found << node;
        // Tested after holds, so a pruned node can itself be a match while its children are
        // skipped. The starting node is exempt, or a search begun at such a node would find
        // nothing below it.
        if (node != this && prune && prune(*node))
            continue;
        for (const AccessibleNode &child : node->children)
            pending << &child;
    }
    return found;
}

const AccessibleNode *AccessibleNode::find(
    const std::function<bool(const AccessibleNode &)> &holds) const
{
    // The first match in breadth-first order is one closest to the root.
    const QList<const AccessibleNode *> found = findAll(holds);
    return found.isEmpty() ? nullptr : found.first();
}

QString AccessibleNode::dump(int depth) const
{
    // Two blanks for each level: a node at depth 3 is indented by six.
    QString text = QString(depth * 2, u' ') + role + u" '"_s + name + u'\''
        + (focusable ? u" focusable"_s : QString()) + (showing ? u" showing"_s : QString()) + u'\n';
    for (const AccessibleNode &child : children)
        text += child.dump(depth + 1);
    return text;
}

ScreenReaderDesktop::~ScreenReaderDesktop()
{
    // Its callback counts into this object.
    if (m_listener) {
        for (const char *kind : EventKinds) {
            atspi_event_listener_deregister(
                static_cast<AtspiEventListener *>(m_listener.get()), kind, nullptr);
        }
    }
    // The AT-SPI bus launcher ends with the session bus it serves.
    Stop(m_bus);
    // Stopped after the bus, because the programs the bus started were given this display.
    Stop(m_display);
}

bool ScreenReaderDesktop::startDesktop()
{
    if (!m_runtime.isValid()) {
        m_error = u"no temporary folder for the runtime files"_s;
        return false;
    }
    // The display has to be first: startBus passes its name on to the services the bus will start.
    if (!startDisplay() || !startBus())
        return false;
    // The client finds the accessibility bus through the session bus and the display.
    qputenv("DISPLAY", m_displayName.toLocal8Bit());
    // Set in this process as well, since libatspi runs here. A bus address inherited from the
    // tester's session would lead it to the wrong bus, so that is removed.
    qputenv("DBUS_SESSION_BUS_ADDRESS", m_busAddress.toLocal8Bit());
    qunsetenv("AT_SPI_BUS_ADDRESS");
    return true;
}

bool ScreenReaderDesktop::startScreenReader()
{
    // Has to come before atspi_init: the call makes the bus start the accessibility launcher,
    // which the client then needs.
    if (!raiseScreenReaderFlag())
        return false;
    // 0 means initialised and 1 that it already was; larger values are errors.
    if (atspi_init() > 1) {
        m_error = u"libatspi could not reach the accessibility bus"_s;
        return false;
    }
    atspi_set_timeout(CallTimeoutMs, StartTimeoutMs);
    AtspiAccessible *desktop = atspi_get_desktop(0);
    GError *error = nullptr;
    // Asking for the role forces a real exchange with the registry, which shows that it answers
    // and not just that an object could be made.
    const QString role
        = desktop ? TakeText(atspi_accessible_get_role_name(desktop, &error)) : QString();
    if (error) {
        m_error
            = u"the accessibility registry does not answer: "_s + QString::fromUtf8(error->message);
    }
    g_clear_error(&error);
    if (desktop)
        g_object_unref(desktop);
    if (role != u"desktop frame") {
        // Keeps the more exact reason if the call above has already given one.
        if (m_error.isEmpty())
            m_error = u"the accessibility registry gave no desktop (\"%1\")"_s.arg(role);
        return false;
    }
    return listen();
}

// Toolkits send only the events some client has asked the registry for; a screen reader
// asks for these kinds, all of them.
bool ScreenReaderDesktop::listen()
{
    // A lambda without captures can serve as the C callback; the object comes in as user data, so
    // it must outlive the registration.
    AtspiEventListener *listener = atspi_event_listener_new(
        [](AtspiEvent *event, void *desktop) {
            auto *self = static_cast<ScreenReaderDesktop *>(desktop);
            ++self->m_events;
            // A screen reader speaks an object when its focused state goes on, by what the
            // object says then.
            if (event->type && event->detail1 == 1 && event->source
                && QByteArray(event->type).startsWith("object:state-changed:focused")) {
                ++self->m_focusEvents;
                // Asks the program for the object and its parents while the event is being
                // handled, so the path shows the state at that moment.
                self->m_lastFocus = PathUp(event->source);
                GError *error = nullptr;
                FocusHeard heard;
                heard.role = TakeText(atspi_accessible_get_role_name(event->source, &error));
                g_clear_error(&error);
                heard.name = TakeText(atspi_accessible_get_name(event->source, &error));
                g_clear_error(&error);
                self->m_focus.append(heard);
            }
            // The callback owns the event and frees it whether or not it was about focus.
            g_boxed_free(ATSPI_TYPE_EVENT, event);
        },
        this, nullptr);
    // Stored before the loop, so that if a later kind is refused the destructor still takes back
    // the ones registered so far.
    m_listener = Hold(listener);
    for (const char *kind : EventKinds) {
        GError *error = nullptr;
        if (!atspi_event_listener_register(listener, kind, &error)) {
            m_error = u"the registry took no listener for %1 %2"_s.arg(
                QLatin1String(kind), error ? QString::fromUtf8(error->message) : QString());
            g_clear_error(&error);
            return false;
        }
    }
    return true;
}

bool ScreenReaderDesktop::typeKey(unsigned long keySymbol)
{
    GError *error = nullptr;
    // ATSPI_KEY_SYM has the number read as a key symbol and not as a key code of the keyboard.
    const bool done
        = atspi_generate_keyboard_event(glong(keySymbol), nullptr, ATSPI_KEY_SYM, &error);
    g_clear_error(&error);
    return done;
}

bool ScreenReaderDesktop::startDisplay()
{
    const QString program = QStandardPaths::findExecutable(u"Xvfb"_s);
    if (program.isEmpty()) {
        m_error = u"Xvfb is not installed (tools/install-deps installs it)"_s;
        return false;
    }
    // -displayfd: the server picks a free display and says which once it accepts clients.
    m_display.setProgram(program);
    // Descriptor 1 is standard output, where FirstLine reads the number; the separate channels
    // keep the server's complaints out of it.
    m_display.setArguments({ u"-displayfd"_s, u"1"_s, u"-nolisten"_s, u"tcp"_s, u"-screen"_s,
        u"0"_s, u"1280x1024x24"_s });
    m_display.setProcessChannelMode(QProcess::SeparateChannels);
    m_display.start();
    const QString number = FirstLine(m_display);
    bool ok = false;
    // The value itself is not used, only whether it is a number. An empty line, after a timeout or
    // an early exit, fails here too. "99" becomes the display name ":99".
    number.toInt(&ok);
    if (!ok) {
        m_error
            = u"Xvfb did not start: "_s + QString::fromLocal8Bit(m_display.readAllStandardError());
        return false;
    }
    m_displayName = u':' + number;
    return true;
}

bool ScreenReaderDesktop::startBus()
{
    const QString program = QStandardPaths::findExecutable(u"dbus-daemon"_s);
    if (program.isEmpty()) {
        m_error = u"dbus-daemon is not installed (tools/install-deps installs it)"_s;
        return false;
    }
    // Services the bus starts on demand (the AT-SPI bus launcher and registry) inherit
    // this environment: their sockets go into the private runtime folder.
    m_bus.setProcessEnvironment(environment());
    m_bus.setProgram(program);
    // Without --nofork the daemon would leave this process's care and Stop could not end it. The
    // address goes to descriptor 1, standard output.
    m_bus.setArguments({ u"--session"_s, u"--nofork"_s, u"--print-address=1"_s });
    m_bus.setProcessChannelMode(QProcess::SeparateChannels);
    m_bus.start();
    m_busAddress = FirstLine(m_bus);
    if (!m_busAddress.startsWith(u"unix:"_s)) {
        m_error = u"the session bus did not start: "_s
            + QString::fromLocal8Bit(m_bus.readAllStandardError());
        return false;
    }
    return true;
}

// What a screen reader does when it starts: toolkits then publish their widgets.
bool ScreenReaderDesktop::raiseScreenReaderFlag()
{
    QDBusConnection bus = QDBusConnection::connectToBus(m_busAddress, u"screenreaderdesktop"_s);
    QDBusMessage set = QDBusMessage::createMethodCall(
        u"org.a11y.Bus"_s, u"/org/a11y/bus"_s, u"org.freedesktop.DBus.Properties"_s, u"Set"_s);
    // The property's value has to travel as a D-Bus variant; without the QDBusVariant it would be
    // sent as a plain boolean, which does not fit the signature of Set.
    set << u"org.a11y.Status"_s << u"ScreenReaderEnabled"_s
        << QVariant::fromValue(QDBusVariant(true));
    const QDBusMessage reply = bus.call(set, QDBus::Block, StartTimeoutMs);
    // Done before the reply is examined, so the named connection is given up on failure too.
    QDBusConnection::disconnectFromBus(u"screenreaderdesktop"_s);
    if (reply.type() != QDBusMessage::ReplyMessage) {
        m_error
            = u"the AT-SPI bus launcher (at-spi2-core) did not start: "_s + reply.errorMessage();
        return false;
    }
    return true;
}

QProcessEnvironment ScreenReaderDesktop::environment() const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"XDG_RUNTIME_DIR"_s, m_runtime.path());
    // Before a start step has run its address is empty, and the inherited variable is then left as
    // it is.
    if (!m_displayName.isEmpty())
        environment.insert(u"DISPLAY"_s, m_displayName);
    if (!m_busAddress.isEmpty())
        environment.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, m_busAddress);
    environment.remove(u"AT_SPI_BUS_ADDRESS"_s);
    // With these set, a program could publish its widgets without being asked. Removing them
    // leaves it to the flag on the bus.
    environment.remove(u"QTWEBENGINE_ENABLE_LINUX_ACCESSIBILITY"_s);
    environment.remove(u"QT_LINUX_ACCESSIBILITY_ALWAYS_ON"_s);
    return environment;
}

// Asks the live object and not the copied node, so it sees changes made since the reading. No
// value means that the states could not be had, which is not the same as a button that is up.
std::optional<bool> ScreenReaderDesktop::pressed(const AccessibleNode &node)
{
    AtspiStateSet *states = atspi_accessible_get_state_set(Object(node));
    if (!states)
        return std::nullopt;
    const bool down = atspi_state_set_contains(states, ATSPI_STATE_PRESSED);
    g_object_unref(states);
    return down;
}

AccessibleNode ScreenReaderDesktop::application(qint64 pid) const
{
    AtspiAccessible *desktop = atspi_get_desktop(0);
    if (!desktop)
        return {};
    GError *error = nullptr;
    const int count = atspi_accessible_get_child_count(desktop, &error);
    g_clear_error(&error);
    AccessibleNode found;
    // An empty role stands for nothing found. If the count could not be had it is not positive, so
    // the loop is skipped and an empty node is returned.
    for (int i = 0; i < count && found.role.isEmpty(); ++i) {
        AtspiAccessible *app = atspi_accessible_get_child_at_index(desktop, i, &error);
        g_clear_error(&error);
        if (!app)
            continue;
        if (atspi_accessible_get_process_id(app, &error) == guint(pid)) {
            // Has to be set before the reading, or libatspi could answer from what it remembers
            // and not from the program.
            atspi_accessible_set_cache_mask(app, ATSPI_CACHE_NONE);
            int budget = MaxNodes;
            // Read takes over the reference to app, which is why only the other branch releases
            // it.
            found = Read(app, 0, &budget);
            // A budget that just reaches 0 counts as cut short as well: with a limit of 20000, a
            // tree is accepted with at most 19999 objects below its root.
            if (budget <= 0)
                found = {}; // cut short: a part of it would pass for the whole
        } else {
            g_object_unref(app);
        }
        g_clear_error(&error);
    }
    g_object_unref(desktop);
    return found;
}

bool ScreenReaderDesktop::setText(const AccessibleNode &node, const QString &text)
{
    // Gives null for an object that does not offer editable text, and the caller then gets false.
    AtspiEditableText *editable = atspi_accessible_get_editable_text_iface(Object(node));
    if (!editable)
        return false;
    GError *error = nullptr;
    const bool done
        = atspi_editable_text_set_text_contents(editable, text.toUtf8().constData(), &error);
    g_clear_error(&error);
    g_object_unref(editable);
    return done;
}

bool ScreenReaderDesktop::press(const AccessibleNode &node)
{
    AtspiAction *action = atspi_accessible_get_action_iface(Object(node));
    if (!action)
        return false;
    GError *error = nullptr;
    // Index 0 is the first action the object offers; what it does is up to the program.
    const bool done = atspi_action_do_action(action, 0, &error);
    g_clear_error(&error);
    g_object_unref(action);
    return done;
}

bool ScreenReaderDesktop::activate(qint64 pid, const QString &title) const
{
    Display *display = XOpenDisplay(m_displayName.toLocal8Bit().constData());
    if (!display)
        return false;
    const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
    const Atom nameAtom = XInternAtom(display, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    // Gives the property's raw bytes, or none if the window lacks it or holds it in another type.
    // The length 1024 is counted in 32-bit units, so up to 4096 bytes are read.
    const auto property = [&](Window window, Atom name, Atom type) {
        Atom actualType = None;
        int format = 0;
        unsigned long count = 0;
        unsigned long after = 0;
        unsigned char *data = nullptr;
        QByteArray value;
        if (XGetWindowProperty(display, window, name, 0, 1024, False, type, &actualType, &format,
                &count, &after, &data)
                == Success
            && data) {
            // Xlib hands 32-bit items over as longs.
            const int size = format == 32 ? int(sizeof(long)) : format / 8;
            value = QByteArray(reinterpret_cast<const char *>(data), int(count) * size);
        }
        if (data)
            XFree(data);
        return value;
    };
    Window root = 0;
    Window parent = 0;
    Window *children = nullptr;
    unsigned int count = 0;
    bool done = false;
    // With no window manager the programs' top-level windows are the root's children.
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
        for (unsigned int i = 0; i < count && !done; ++i) {
            XWindowAttributes attributes;
            // The X server answers a request to focus a window that is not viewable with an error,
            // so hidden ones are passed over.
            if (!XGetWindowAttributes(display, children[i], &attributes)
                || attributes.map_state != IsViewable)
                continue;
            // The size is checked before the bytes are read as a long, because a window without
            // the property gives an empty array. Process id and title must both match, as one
            // program can have several windows.
            const QByteArray pidValue = property(children[i], pidAtom, XA_CARDINAL);
            if (pidValue.size() < int(sizeof(long))
                || *reinterpret_cast<const long *>(pidValue.constData()) != long(pid)
                || QString::fromUtf8(property(children[i], nameAtom, utf8)) != title)
                continue;
            XRaiseWindow(display, children[i]);
            XSetInputFocus(display, children[i], RevertToParent, CurrentTime);
            done = true;
        }
        if (children)
            XFree(children);
    }
    // Waits until the server has carried out the requests, so the window has been raised and given
    // the focus by the time the caller goes on.
    XSync(display, False);
    XCloseDisplay(display);
    return done;
}

// Sends a real key stroke through the XTEST extension. It goes to the window that has the focus,
// so activate has to be called before it.
bool ScreenReaderDesktop::pressKey(unsigned long keysym, bool shift) const
{
    Display *display = XOpenDisplay(m_displayName.toLocal8Bit().constData());
    if (!display)
        return false;
    int event = 0;
    int error = 0;
    int major = 0;
    int minor = 0;
    // Gives 0 when no key of the display's keyboard carries the symbol; the method then returns
    // false without pressing anything.
    const KeyCode code = XKeysymToKeycode(display, KeySym(keysym));
    const KeyCode shiftCode = XKeysymToKeycode(display, XK_Shift_L);
    bool done = code != 0 && shiftCode != 0
        && XTestQueryExtension(display, &event, &error, &major, &minor);
    // Shift has to be down before the key and released after it, or the program would see the
    // unshifted key.
    if (done && shift)
        done = XTestFakeKeyEvent(display, shiftCode, True, CurrentTime);
    done = done && XTestFakeKeyEvent(display, code, True, CurrentTime)
        && XTestFakeKeyEvent(display, code, False, CurrentTime);
    // Does not depend on done, so that Shift is let go even if the key stroke failed; left down,
    // it would alter the strokes that follow.
    if (shift)
        XTestFakeKeyEvent(display, shiftCode, False, CurrentTime);
    XSync(display, False);
    XCloseDisplay(display);
    return done;
}
