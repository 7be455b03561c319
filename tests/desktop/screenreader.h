#pragma once

// A screen reader's view of a program: a private X display and session bus with the
// AT-SPI bus and registry that at-spi2-core starts on demand, the flag a screen reader
// raises so that toolkits expose their widgets, and a client on libatspi reading what
// the program publishes there. Programs started with environment() join that desktop.

#include <QList>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <optional>

// One accessible object as read at one moment.
struct AccessibleNode
{
    QString role; // AT-SPI's role name: "push button", "document web", "link"
    QString name;
    bool focusable = false;
    bool showing = false;
    QList<AccessibleNode> children;
    std::shared_ptr<void> object; // the live object, for actions

    // Every node below (this one included) that holds, not looking into the subtrees
    // whose root `prune` holds.
    QList<const AccessibleNode *> findAll(const std::function<bool(const AccessibleNode &)> &holds,
        const std::function<bool(const AccessibleNode &)> &prune = {}) const;
    const AccessibleNode *find(const std::function<bool(const AccessibleNode &)> &holds) const;
    // "role 'name'" lines, indented, for failure messages.
    QString dump(int depth = 0) const;
};

// What a screen reader says when the keyboard arrives somewhere: the role and name of the
// object that raised its focused state, read as the event came.
struct FocusHeard
{
    QString role;
    QString name;
};

class ScreenReaderDesktop
{
public:
    ScreenReaderDesktop() = default;
    ScreenReaderDesktop(const ScreenReaderDesktop &) = delete;
    ScreenReaderDesktop &operator=(const ScreenReaderDesktop &) = delete;
    ~ScreenReaderDesktop(); // stops the bus and the display it started

    // startDesktop(), then startScreenReader(). False, with error(), when any of it cannot
    // be had.
    bool start() { return startDesktop() && startScreenReader(); }
    // The display and the session bus, with nothing reading: a desktop session without
    // assistive technology (the AT-SPI bus starts when a program first asks for it).
    bool startDesktop();
    // What a screen reader does when it starts: raises the flag that makes toolkits
    // publish their widgets, connects, and listens to the events it reads aloud from.
    bool startScreenReader();
    QString error() const { return m_error; }
    int eventsHeard() const { return m_events; } // since startScreenReader()
    // Where the keyboard went last, as a screen reader follows it (the focus events, not
    // the focused states Qt leaves behind): "role 'name'" of the object, then of each of its
    // parents up to the application; empty before the first focus event.
    QStringList lastFocus() const { return m_lastFocus; }
    int focusEventsHeard() const { return m_focusEvents; }

    // A key pressed and let go as on the keyboard (an X key symbol, such as 0xff09 for
    // Tab), through the registry, as a screen reader types one.
    static bool typeKey(unsigned long keySymbol);
    // Every object that took the keyboard since startScreenReader() or the last
    // forgetFocusHeard(), in order.
    QList<FocusHeard> focusHeard() const { return m_focus; }
    void forgetFocusHeard() { m_focus.clear(); }

    // The system environment with this desktop's display, buses and runtime folder, and
    // no accessibility setting of its own.
    QProcessEnvironment environment() const;

    // The application of process pid as read now, whole; an empty role when it has not
    // registered (yet) or did not answer every call.
    AccessibleNode application(qint64 pid) const;

    static bool setText(const AccessibleNode &node, const QString &text);
    static bool press(const AccessibleNode &node); // its first action
    // A key pressed and let go on the keyboard, Shift held if asked, as the X server's test
    // extension makes it.
    bool pressKey(unsigned long keysym, bool shift = false) const;
    // Makes the shown top-level window of process pid titled title the active one, as a
    // window manager does on a click (this desktop has none): the X input focus goes to it.
    bool activate(qint64 pid, const QString &title) const;
    // Whether the node is pressed down now, as asked of the program; nullopt when it did
    // not answer.
    static std::optional<bool> pressed(const AccessibleNode &node);

private:
    bool startDisplay();
    bool startBus();
    bool raiseScreenReaderFlag();
    bool listen();

    QTemporaryDir m_runtime;
    QProcess m_display;
    QProcess m_bus;
    QString m_displayName;
    QString m_busAddress;
    QString m_error;
    int m_events = 0;
    int m_focusEvents = 0;
    QStringList m_lastFocus;
    QList<FocusHeard> m_focus;
    std::shared_ptr<void> m_listener;
};
