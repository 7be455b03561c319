#pragma once

#include <QObject>
#include <QPointer>

#include <functional>

// While a fetch or a pause waits, the person's input waits too: it is held in the order it
// came and handled once nothing waits any more, back in the application's loop. So input
// made during any part of a flow runs after that flow. Painting, timers, network replies
// and closing a window go on meanwhile; nothing is dropped until the program quits.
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

    // While one lives, the fetch its maker waits on holds no input: a check the person
    // did not ask for (the connectivity probe) must not keep them waiting. What input
    // starts meanwhile runs in an event loop nested inside that wait, and its own fetches
    // and pauses hold input as usual.
    class Unasked
    {
    public:
        Unasked();
        ~Unasked();
        Unasked(const Unasked &) = delete;
        Unasked &operator=(const Unasked &) = delete;

    private:
        int m_previousLevel;
    };

    // True while a hold lives.
    static bool active();
    // True while a hold lives or held input is still to be handled.
    static bool pending();

    // True from the application's quit until its loop has returned. The flows then on
    // their way back start no further request and no browser; held input is dropped.
    static bool quitting();

    // Input, or a call that input caused but that reaches the program by another way (a
    // click in a web page, reported through the page's channel): runs it now, or, while
    // input is pending, after the input held before it. The call is dropped if the
    // context is gone by then, or if the program is quitting.
    static void handleAsInput(QObject *context, std::function<void()> call);

    // Told true when the first hold begins and false when the last one ends, so that the
    // person sees why nothing answers (a busy cursor). One for the process.
    static void setIndicator(std::function<void(bool holding)> indicator);

private:
    QPointer<QObject> m_queue;
};
