#include "platform/inputhold.h"

#include <QCoreApplication>

#include <deque>

namespace {

class HeldQueue final : public QObject
{
public:
    using QObject::QObject;

    int holds = 0;
    std::function<void(bool)> indicator;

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

private:
    void postHandling()
    {
        if (m_posted)
            return;
        m_posted = true;
        QMetaObject::invokeMethod(
            this, [this] { handleHeld(); }, Qt::QueuedConnection);
    }

    // Runs from the event loop. When it comes during a later fetch, the rest waits for
    // that one; a handler that pauses may run the next ones meanwhile.
    void handleHeld()
    {
        m_posted = false;
        while (holds == 0 && !m_held.empty()) {
            const std::function<void()> call = std::move(m_held.front());
            m_held.pop_front();
            call();
        }
    }

    std::deque<std::function<void()>> m_held;
    bool m_posted = false;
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
    : m_queue(Queue())
{
    if (m_queue)
        static_cast<HeldQueue *>(m_queue.data())->hold();
}

InputHold::~InputHold()
{
    if (m_queue)
        static_cast<HeldQueue *>(m_queue.data())->release();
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

void InputHold::handleAsInput(QObject *context, std::function<void()> call)
{
    HeldQueue *queue = Queue();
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
