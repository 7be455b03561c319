#pragma once

// The program's start-up procedure: settings first, then the frame with the main window.
// Returns the process exit status.
int RunMurrelin(int argc, char *argv[]);
