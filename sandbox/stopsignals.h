#pragma once

class QCoreApplication;

// The system's stop requests (Ctrl+C, a service manager's stop) end the event loop with exit
// code 0, so the program cleans up as after any other end. False when they cannot be watched.
bool WatchStopSignals(QCoreApplication &app);

// A client that goes away while the sandbox writes to it must not end the program.
void IgnoreBrokenConnections();
