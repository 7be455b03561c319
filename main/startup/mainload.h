#pragma once

class MessagePresenter;
struct SettingsResult;

// Makes the settings the program's own, or, when they are unusable, tells the user which
// file and key are wrong (in a message and on standard error) and gives false. Warnings
// about usable settings go to standard error.
bool AdoptSettings(const SettingsResult &settings, MessagePresenter &messages);

// The program's start-up procedure: settings first, then the frame with the main window.
// Returns the process exit status.
int RunMurrelin(int argc, char *argv[]);
