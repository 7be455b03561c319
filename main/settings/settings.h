#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

// The configuration of the whole program, fixed after start-up.
struct Settings
{
    QStringList tokenPool; // 54 affiliate RPC tokens, used exactly as stored
    QString affiliateRpcBase;
    QString publisherId;
    QString restGatewayBase;
    QString appKey;
    QString appSecret; // enters the request signature only; never print, log or show it
    QString affiliateNick;
    QString badgeImageBase;
    QString mainStartPage;
    QString advancedStartPage;
    QString makerSiteAddress;
    QString probeUrl;
    QString browserProgram; // empty: the desktop's default browser
};

// A key or section of a settings file that nothing reads, so its value does nothing.
struct UnknownSetting
{
    QString name; // the key as written, or the section as "[name]"
    QString message; // names the file and the line
};

struct SettingsResult
{
    Settings settings;
    QString error; // empty when the settings are usable; names the file and the key otherwise
    QStringList warnings; // usable, but the user should know (never a secret's value)
    QList<UnknownSetting> unknown; // usable; most likely a typo or a key under the wrong section
    bool ok() const { return error.isEmpty(); }
};

// The largest settings file read; a longer one is refused before it is read. The shipped
// file is under 2 KiB and a person's own holds fewer keys, so this leaves room for any
// comments, and it bounds what reading costs: a file of the shortest lines takes a few
// hundred bytes a line to hold.
inline constexpr qint64 MaxSettingsFileBytes = 64 * 1024;

inline const QString &SettingsFileName()
{
    static const QString name = QStringLiteral("murrelin.ini");
    return name;
}

// Where the settings are read from.
struct SettingsFiles
{
    QString program; // beside the programs
    QString user; // the person's own; empty when they have no configuration folder
    // The person's configuration folder that `user` lies in: the folders from here down to the
    // file are checked too. Empty: only the folder holding `user`.
    QString userRoot;
};

// The program folder's murrelin.ini and the one in the user's configuration folder, for the
// application's name (main's, "murrelin", also in the programs that read its settings).
SettingsFiles ApplicationSettingsFiles();

// Reads the program file, then lets the keys of the user file (when that file exists)
// override it, and checks that every value in force reads as written (UTF-8, no control
// character, nothing the INI form would change, see inireader.h) and has its key's form.
// A user file that someone else could have put or changed (see settingsfile.h) is refused;
// one that others may read while it holds the secret gives a warning. `opened` runs after
// each folder and the user file are opened, before they are checked (tests swap files there).
SettingsResult LoadSettings(
    const SettingsFiles &files, const std::function<void(const QString &)> &opened = {});
// The same with the user file's own folder as the only folder checked.
SettingsResult LoadSettings(const QString &programFile, const QString &userFile);

// LoadSettings(ApplicationSettingsFiles()).
SettingsResult LoadApplicationSettings();

// The settings as a file that LoadSettings reads back to the same values, every one of them
// quoted where the INI form would change it (for a program that must read what main read).
QByteArray SettingsFileText(const Settings &settings);

// The process-wide settings. Start-up installs them once; tests install their own.
const Settings &AppSettings();
void InstallAppSettings(const Settings &settings);
