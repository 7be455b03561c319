#pragma once

class QProcess;

// What the test helpers need of a child process beyond QProcess, written per platform
// (childprocess_posix.cpp).

// Set before the start: the child ends when the test does, also when the test dies by a
// signal and runs no destructor.
void EndWithParent(QProcess &process);

// Sends the signal (by its number) to the running child.
void SendSignal(const QProcess &process, int signal);
