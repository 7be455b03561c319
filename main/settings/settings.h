#pragma once

#include <QString>
#include <QStringList>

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

struct SettingsResult
{
    Settings settings;
    QString error; // empty when the settings are usable; names the file and the key otherwise
    QStringList warnings; // usable, but the user should know (never a secret's value)
    bool ok() const { return error.isEmpty(); }
};

inline const QString &SettingsFileName()
{
    static const QString name = QStringLiteral("murrelin.ini");
    return name;
}

// Reads programFile, then lets the keys of userFile (when that file exists) override it,
// and checks every value's form. On POSIX systems a user file that belongs to someone
// else or that others may write is refused, and one that others may read while it holds
// the secret gives a warning.
SettingsResult LoadSettings(const QString &programFile, const QString &userFile);

// The program folder's murrelin.ini, overridden by the one in the user's configuration folder.
SettingsResult LoadApplicationSettings();

// The process-wide settings. Start-up installs them once; tests install their own.
const Settings &AppSettings();
void InstallAppSettings(const Settings &settings);
