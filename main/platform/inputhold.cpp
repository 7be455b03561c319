#include "platform/inputhold.h"

#include <QCoreApplication>
#include <QThread>

#include <deque>

namespace {

// The event-loop level whose fetch holds no input (InputHold::Unasked); -1 for none.
int UnaskedLevel = -1;

int LoopLevel()
{
    return QThread::currentThread()->loopLevel();
}

class HeldQueue final : public QObject
{
public:
    explicit HeldQueue(QCoreApplication *app)
        : QObject(app)
    {
        // The quit reaches the application object as an event, wherever it was asked for.
        app->installEventFilter(this);
    }

    int holds = 0;
    std::function<void(bool)> indicator;

    // From the quit until the application's loop has returned, and with it every flow
    // that was running when the quit came. That end is seen from outside every loop, at
    // the first event or question there: aboutToQuit cannot tell it, since Qt 6.4 sends
    // it after the loop has returned but Qt 6.8 when the quit comes, before those flows
    // are back, and a second quit event follows while they return.
    bool quitting()
    {
        if (m_quitting && LoopLevel() == 0)
            m_quitting = false;
        return m_quitting;
    }

    bool pending() const { return holds > 0 || !m_held.empty(); }

    void hold()
    {
        if (++holds == 1 && indicator)
            indicator(true);
    }

    void release()
    {
        if (--holds > 0)
            return;
        if (indicator)
            indicator(false);
        if (!m_held.empty())
            postHandling();
    }

    void add(std::function<void()> call)
    {
        m_held.push_back(std::move(call));
        if (holds == 0)
            postHandling();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Quit && watched == parent()) {
            m_quitting = LoopLevel() > 0;
            m_held.clear(); // the person closed the program: what they did before goes too
        } else if (m_quitting && LoopLevel() == 0) {
            m_quitting = false;
        }
        return false;
    }

private:
    void postHandling()
    {
        if (m_posted)
            return;
        m_posted = true;
        QMetaObject::invokeMethod(
            this, [this] { handleHeld(); }, Qt::QueuedConnection);
    }

    // Runs from the event loop. When a held call starts a flow, the rest waits for that
    // flow: its fetches and pauses hold, and the loop goes on with the next call after it.
    void handleHeld()
    {
        m_posted = false;
        while (holds == 0 && !quitting() && !m_held.empty()) {
            const std::function<void()> call = std::move(m_held.front());
            m_held.pop_front();
            call();
        }
    }

    std::deque<std::function<void()>> m_held;
    bool m_posted = false;
    bool m_quitting = false;
};

HeldQueue *Queue()
{
    static QPointer<HeldQueue> queue;
    if (!queue && QCoreApplication::instance())
        queue = new HeldQueue(QCoreApplication::instance());
    return queue;
}

} // namespace

InputHold::InputHold()
{
    // The fetch of a check nobody asked for waits at the level it was made on; whatever
    // input starts during it waits in a loop nested deeper.
    if (UnaskedLevel >= 0 && UnaskedLevel == LoopLevel())
        return;
    m_queue = Queue();
    if (m_queue)
        static_cast<HeldQueue *>(m_queue.data())->hold();
}

InputHold::~InputHold()
{
    if (m_queue)
        static_cast<HeldQueue *>(m_queue.data())->release();
}

InputHold::Unasked::Unasked()
    : m_previousLevel(UnaskedLevel)
{
    UnaskedLevel = LoopLevel();
}

InputHold::Unasked::~Unasked()
{
    UnaskedLevel = m_previousLevel;
}

bool InputHold::active()
{
    const HeldQueue *queue = Queue();
    return queue && queue->holds > 0;
}

bool InputHold::pending()
{
    const HeldQueue *queue = Queue();
    return queue && queue->pending();
}

bool InputHold::quitting()
{
    HeldQueue *queue = Queue();
    return queue && queue->quitting();
}

void InputHold::handleAsInput(QObject *context, std::function<void()> call)
{
    HeldQueue *queue = Queue();
    if (queue && queue->quitting())
        return;
    if (!queue || !queue->pending()) {
        call();
        return;
    }
    queue->add([guard = QPointer<QObject>(context), call = std::move(call)] {
        if (guard)
            call();
    });
}

void InputHold::setIndicator(std::function<void(bool)> indicator)
{
    if (HeldQueue *queue = Queue())
        queue->indicator = std::move(indicator);
}
