#pragma once

#include <QObject>
#include <QPointer>

#include <functional>

// While a fetch waits, the person's input waits too: it is held in the order it came and
// handled once no fetch waits any more, the next time an event loop runs (back in the
// application's loop, or in a pause that runs pending events). Painting, timers, network
// replies and closing a window go on meanwhile; nothing is dropped.
//
// This is the queue and the count of waiting fetches. The window side, InputGate, puts
// the windows' input into the queue.
class InputHold
{
public:
    // Holds input for as long as it lives; holds nest.
    InputHold();
    ~InputHold();
    InputHold(const InputHold &) = delete;
    InputHold &operator=(const InputHold &) = delete;

    // True while a hold lives.
    static bool active();
    // True while a hold lives or held input is still to be handled.
    static bool pending();

    // Input, or a call that input caused but that reaches the program by another way (a
    // click in a web page, reported through the page's channel): runs it now, or, while
    // input is pending, after the input held before it. The call is dropped if the
    // context is gone by then.
    static void handleAsInput(QObject *context, std::function<void()> call);

    // Told true when the first hold begins and false when the last one ends, so that the
    // person sees why nothing answers (a busy cursor). One for the process.
    static void setIndicator(std::function<void(bool holding)> indicator);

private:
    QPointer<QObject> m_queue;
};
