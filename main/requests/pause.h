#pragma once

// Waits at least ms milliseconds (measured on a monotonic clock) while the thread's
// events keep being handled, without spinning: it sleeps in the event dispatcher between
// events. Timers, painting and replies that come during the wait run before it returns;
// the person's commands wait through it as through a fetch (CommandQueue), so that a
// click made during a flow runs after that flow. ms <= 0 only runs the pending events.
// Meant for the GUI thread of a running QCoreApplication, where signed requests wait
// before they go out; without an application object or an event dispatcher it just sleeps
// the thread.
void PauseMs(int ms);

// The wait between building a signed gateway address and fetching it, so that the window
// keeps answering while the request goes out paced.
constexpr int SignedRequestPauseMs = 100;
