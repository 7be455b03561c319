#pragma once

// What a screen reader is offered of the frame's workspace. Qt offers the workspace as a
// "layered pane" and the main window's child window, which has no caption, as a nameless
// focusable frame: a screen reader announces both each time the keyboard comes back from an
// opened list or the advanced window, and neither is a place a person can go to. Here the
// workspace and an uncaptioned child window only lay out what they hold; a child window
// with a caption (the advanced window) stays a frame named by it. Installed once, before
// the frame is made.
void QuietWorkspaceForScreenReaders();
