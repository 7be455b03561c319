#pragma once

// Holds the person's input to every window while InputHold says so, and hands it to the
// windows in its order once it may run; a busy cursor shows while a fetch waits. What
// comes from the window system for a person's hands is held (mouse, wheel, keys, touch,
// pen, entering and leaving a window); a window's close is not, so closing the frame
// during a fetch still ends the program at once. A held key meets the shortcuts in its
// turn, so a shortcut typed while input waits does what it does at rest.
//
// Qt's own ExcludeUserInputEvents cannot stand in for this: Qt counts a window's close as
// input (as does its X11 plugin for the window manager's close request), so a close
// during a fetch would wait for it.
//
// Installed once for the application; later calls do nothing.
void InstallInputGate();
