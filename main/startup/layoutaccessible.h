#pragma once

// What a screen reader is offered of what only lays the windows out. Qt offers the frame's
// workspace as a "layered pane", the main window's child window, which has no caption, as a
// nameless focusable frame, and a window's plain panel (the search panel) as a frame: a
// screen reader announces each of them whenever the keyboard comes into them, and none is a
// place a person can go to. Here they are plain groupings, never focusable; a child window
// with a caption (the advanced window) stays a frame named by it. Installed once, before
// the frame is made.
void QuietLayoutForScreenReaders();
