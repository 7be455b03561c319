#include "platform/commandqueue.h"

#include <QCoreApplication>
#include <QThread>

#include <deque>

namespace {

// The event-loop level whose fetch is no flow's (CommandQueue::Unasked); -1 for none.
int UnaskedLevel = -1;

int LoopLevel()
{
    return QThread::currentThread()->loopLevel();
}

class Queue final : public QObject
{
public:
    explicit Queue(QCoreApplication *app)
        : QObject(app)
    {
        // The quit reaches the application object as an event, wherever it was asked for.
        app->installEventFilter(this);
    }

    int waits = 0;
    std::function<void(bool)> indicator;

    // Until every loop of the thread has returned, and with them every flow that was
    // running when the quit came. Not aboutToQuit: from Qt 6.5 on it comes before the
    // loops have returned, and may come before the quit event itself.
    bool quitting()
    {
        if (m_quitting && LoopLevel() == 0)
            m_quitting = false;
        return m_quitting;
    }

    bool pending() const { return waits > 0 || !m_commands.empty(); }

    void begin()
    {
        if (++waits == 1 && indicator)
            indicator(true);
    }

    void end()
    {
        if (--waits > 0)
            return;
        if (indicator)
            indicator(false);
        if (!m_commands.empty())
            post();
    }

    void add(std::function<void()> command)
    {
        m_commands.push_back(std::move(command));
        if (waits == 0)
            post();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Quit && watched == parent()) {
            m_quitting = true;
            m_commands.clear(); // the person closed the program: what they asked for goes too
        }
        return false;
    }

private:
    void post()
    {
        if (m_posted)
            return;
        m_posted = true;
        QMetaObject::invokeMethod(this, [this] { runQueued(); }, Qt::QueuedConnection);
    }

    // From the event loop. A command that starts a flow returns when the flow is done; the
    // flow's waits keep the rest queued meanwhile.
    void runQueued()
    {
        m_posted = false;
        while (waits == 0 && !quitting() && !m_commands.empty()) {
            const std::function<void()> command = std::move(m_commands.front());
            m_commands.pop_front();
            command();
        }
    }

    std::deque<std::function<void()>> m_commands;
    bool m_posted = false;
    bool m_quitting = false;
};

Queue *TheQueue()
{
    static QPointer<Queue> queue;
    if (!queue && QCoreApplication::instance())
        queue = new Queue(QCoreApplication::instance());
    return queue;
}

} // namespace

CommandQueue::Wait::Wait()
{
    // The fetch of a check nobody asked for waits at the level it was made on; whatever
    // runs during it waits in a loop nested deeper.
    if (UnaskedLevel >= 0 && UnaskedLevel == LoopLevel())
        return;
    if (Queue *queue = TheQueue()) {
        queue->begin();
        m_counted = true;
    }
}

CommandQueue::Wait::~Wait()
{
    // The queue lives as long as the application, which outlives every flow.
    if (m_counted)
        if (Queue *queue = TheQueue())
            queue->end();
}

CommandQueue::Unasked::Unasked()
    : m_previousLevel(UnaskedLevel)
{
    UnaskedLevel = LoopLevel();
}

CommandQueue::Unasked::~Unasked()
{
    UnaskedLevel = m_previousLevel;
}

bool CommandQueue::waiting()
{
    const Queue *queue = TheQueue();
    return queue && queue->waits > 0;
}

bool CommandQueue::pending()
{
    const Queue *queue = TheQueue();
    return queue && queue->pending();
}

bool CommandQueue::quitting()
{
    Queue *queue = TheQueue();
    return queue && queue->quitting();
}

void CommandQueue::submit(QObject *context, std::function<void()> command)
{
    Queue *queue = TheQueue();
    if (queue && queue->quitting())
        return;
    // Behind whatever is still queued, also once the waits are over: a command made in
    // that moment must not overtake the ones made during the flow.
    if (!queue || !queue->pending()) {
        command();
        return;
    }
    queue->add([guard = QPointer<QObject>(context), command = std::move(command)] {
        if (guard)
            command();
    });
}

void CommandQueue::setIndicator(std::function<void(bool)> indicator)
{
    if (Queue *queue = TheQueue())
        queue->indicator = std::move(indicator);
}
