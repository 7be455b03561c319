#pragma once

#include <QString>

// True when the environment names a display or a platform plugin. Without either, Qt
// aborts while constructing the GUI application instead of giving an error.
bool WindowSystemNamed();

// True when windows reach a screen someone looks at; a modal box on the offscreen or
// minimal platform would wait for an answer that can never come.
bool ScreenIsWatched();

// The message that main could not be started: one OK button and the stop icon. Returns once
// the user has dismissed it.
void ShowFailureBox(const QString &text);

// The title of the launcher's message.
QString FailureBoxTitle();
