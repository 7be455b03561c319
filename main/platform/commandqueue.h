#pragma once

#include <QObject>
#include <QPointer>

#include <functional>

// What a person does while a flow waits (a fetch, the pause before a signed request, a
// reply read away) reaches the windows at once: typing shows, the tree marks the row. But
// a window's handler does not run then. The window resolves the input at that moment into
// a command (the category under the pointer, the list entry chosen, the page asked for,
// the keyword as it stands at Enter, the link clicked) and submits it here. Commands run
// once no flow waits, in the order they were made, each from the application's loop as
// its handler runs at rest; one that starts a flow makes the rest wait for that flow.
// A selection made from code calls its handler directly and never comes here.
class CommandQueue
{
public:
    // While one lives, a flow waits and commands queue; waits nest.
    class Wait
    {
    public:
        Wait();
        ~Wait();
        Wait(const Wait &) = delete;
        Wait &operator=(const Wait &) = delete;

    private:
        bool m_counted = false;
    };

    // While one lives, the fetch its maker waits on is no flow's: a check the person did
    // not ask for (the connectivity probe) must not keep their commands waiting. A command
    // run meanwhile runs in an event loop nested inside that wait, and its own waits count
    // as usual.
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

    // True while a flow waits.
    static bool waiting();
    // True while a flow waits or commands are still to run.
    static bool pending();

    // True from the application's quit until its loop has returned. The flows then on
    // their way back start no further request and report nothing; queued commands are
    // dropped, and so is any submitted then.
    static bool quitting();

    // Runs the command now, or, while commands are pending, after those made before it.
    // Dropped if the context is gone by its turn.
    static void submit(QObject *context, std::function<void()> command);

    // Told true when the first wait begins and false when the last one ends, so that the
    // person sees why nothing answers yet (a busy cursor). One for the process.
    static void setIndicator(std::function<void(bool waiting)> indicator);
};
