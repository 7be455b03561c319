#include "settings/settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QUrl>

#include <memory>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace Qt::StringLiterals;

namespace {

// Empty when the value has the key's form; otherwise what is wrong with it. The
// value itself is left out of the answer: the caller decides whether it may be shown.
using Check = QString (*)(const QString &value);

QString CheckBase(const QString &value)
{
    // Scheme and host (and port), nothing else: the builders append paths to it.
    static const QRegularExpression form(uR"(^https?://[A-Za-z0-9.\-]+(:[0-9]{1,5})?$)"_s);
    if (!form.match(value).hasMatch())
        return u"must be http:// or https:// followed by a host (and port), with no path and no trailing \"/\""_s;
    return {};
}

QString CheckAddress(const QString &value)
{
    const QUrl url(value, QUrl::StrictMode);
    if (!url.isValid() || (url.scheme() != u"http" && url.scheme() != u"https")
        || url.host().isEmpty())
        return u"must be an http:// or https:// address"_s;
    return {};
}

QString CheckEightDigits(const QString &value)
{
    static const QRegularExpression form(u"^[0-9]{8}$"_s);
    return form.match(value).hasMatch() ? QString() : u"must be 8 decimal digits"_s;
}

QString CheckSecret(const QString &value)
{
    static const QRegularExpression form(u"^[0-9a-f]{32}$"_s);
    return form.match(value).hasMatch() ? QString()
                                        : u"must be 32 lowercase hexadecimal characters"_s;
}

QString CheckNotEmpty(const QString &value)
{
    return value.trimmed().isEmpty() ? u"must not be empty"_s : QString();
}

QString CheckAnything(const QString &)
{
    return {};
}

bool IsPlainToken(const QString &token)
{
    static const QRegularExpression form(u"^[A-Za-z0-9+/=]{7}=$"_s);
    return form.match(token).hasMatch();
}

// A plain token with its "+", "/" and "=" written as %2B, %2F and %3D.
bool IsEscapedToken(const QString &token)
{
    if (token.size() < 10 || token.size() > 12)
        return false;
    static const QRegularExpression raw(u"[+/=]"_s);
    if (token.contains(raw))
        return false;
    QString plain = token;
    plain.replace(u"%2B"_s, u"+"_s).replace(u"%2F"_s, u"/"_s).replace(u"%3D"_s, u"="_s);
    return plain != token && !plain.contains(u'%') && IsPlainToken(plain);
}

QString CheckTokens(const QStringList &tokens)
{
    if (tokens.size() != 54)
        return u"must hold 54 comma-separated tokens; it holds %1"_s.arg(tokens.size());
    for (int i = 0; i < tokens.size(); ++i) {
        const bool ok = i < 49 ? IsPlainToken(tokens[i]) : IsEscapedToken(tokens[i]);
        if (!ok) {
            return i < 49
                ? u"entry %1 must be 8 characters of the Base64 alphabet ending in \"=\""_s.arg(
                    i + 1)
                : u"entry %1 must be a token with its \"+\", \"/\" and \"=\" percent-escaped, 10 to 12 characters"_s
                      .arg(i + 1);
        }
    }
    return {};
}

struct Key
{
    QLatin1String name;
    QString Settings::*field;
    Check check;
    bool showValue; // a wrong value is quoted back to the user, except the secret's
};

const Key keys[] = {
    { QLatin1String("affiliateRpcBase"), &Settings::affiliateRpcBase, CheckBase, true },
    { QLatin1String("publisherId"), &Settings::publisherId, CheckEightDigits, true },
    { QLatin1String("restGatewayBase"), &Settings::restGatewayBase, CheckBase, true },
    { QLatin1String("appKey"), &Settings::appKey, CheckEightDigits, true },
    { QLatin1String("appSecret"), &Settings::appSecret, CheckSecret, false },
    { QLatin1String("affiliateNick"), &Settings::affiliateNick, CheckNotEmpty, true },
    { QLatin1String("badgeImageBase"), &Settings::badgeImageBase, CheckBase, true },
    { QLatin1String("mainStartPage"), &Settings::mainStartPage, CheckAddress, true },
    { QLatin1String("advancedStartPage"), &Settings::advancedStartPage, CheckAddress, true },
    { QLatin1String("makerSiteAddress"), &Settings::makerSiteAddress, CheckNotEmpty, true },
    { QLatin1String("probeUrl"), &Settings::probeUrl, CheckAddress, true },
    { QLatin1String("browserProgram"), &Settings::browserProgram, CheckAnything, true },
};

// QSettings splits an unquoted value at commas; the values here are texts.
QString TextValue(const QVariant &value)
{
    if (value.userType() == QMetaType::QStringList)
        return value.toStringList().join(u',');
    return value.toString();
}

QStringList ListValue(const QVariant &value)
{
    QStringList list = value.userType() == QMetaType::QStringList ? value.toStringList()
                                                                  : value.toString().split(u',');
    for (QString &entry : list)
        entry = entry.trimmed();
    return list;
}

QString Problem(const QString &file, QLatin1String key, const QString &what)
{
    return u"Settings file %1, key \"%2\": %3."_s.arg(QDir::toNativeSeparators(file), key, what);
}

// The user's file names the program that opens addresses and holds the secret, so no
// one else may have a hand in it. Empty when it is the user's alone.
QString UntrustedUserFile(const QString &file)
{
#ifdef Q_OS_UNIX
    struct stat status;
    if (::stat(QFile::encodeName(file).constData(), &status) != 0)
        return {}; // unreadable files are reported by the reading itself
    const QString name = QDir::toNativeSeparators(file);
    if (status.st_uid != ::geteuid()) {
        return u"Settings file %1 belongs to user id %2, not to you; use a file of your own"
               " that only you may write (chmod 600)."_s.arg(name)
                   .arg(status.st_uid);
    }
    if (status.st_mode & (S_IWGRP | S_IWOTH)) {
        return u"Settings file %1 may be written by other users (mode %2); let only you"
               " write it (chmod 600)."_s.arg(name)
                   .arg(status.st_mode & 07777, 4, 8, QLatin1Char('0'));
    }
#else
    Q_UNUSED(file);
#endif
    return {};
}

// A warning when others may read the user's file while it holds the secret.
QString ExposedSecret(const QString &file, const QSettings &user)
{
#ifdef Q_OS_UNIX
    struct stat status;
    if (!user.contains(u"appSecret"_s) || ::stat(QFile::encodeName(file).constData(), &status) != 0)
        return {};
    if (status.st_mode & (S_IRGRP | S_IROTH)) {
        return u"Settings file %1 holds appSecret and other users may read it (mode %2);"
               " make it readable only by you (chmod 600)."_s.arg(QDir::toNativeSeparators(file))
                   .arg(status.st_mode & 07777, 4, 8, QLatin1Char('0'));
    }
#else
    Q_UNUSED(file);
    Q_UNUSED(user);
#endif
    return {};
}

Settings &Installed()
{
    static Settings settings;
    return settings;
}

} // namespace

SettingsResult LoadSettings(const QString &programFile, const QString &userFile)
{
    SettingsResult result;
    if (!QFileInfo(programFile).isFile()) {
        result.error = u"Settings file %1 is missing."_s.arg(QDir::toNativeSeparators(programFile));
        return result;
    }
    QSettings program(programFile, QSettings::IniFormat);
    if (program.status() != QSettings::NoError) {
        result.error
            = u"Settings file %1 cannot be read."_s.arg(QDir::toNativeSeparators(programFile));
        return result;
    }
    std::unique_ptr<QSettings> user;
    if (!userFile.isEmpty() && QFileInfo(userFile).isFile()) {
        result.error = UntrustedUserFile(userFile);
        if (!result.ok())
            return result;
        user = std::make_unique<QSettings>(userFile, QSettings::IniFormat);
        if (user->status() != QSettings::NoError) {
            result.error
                = u"Settings file %1 cannot be read."_s.arg(QDir::toNativeSeparators(userFile));
            return result;
        }
        if (const QString warning = ExposedSecret(userFile, *user); !warning.isEmpty())
            result.warnings << warning;
    }

    // The file a key is read from is the one a message about it names.
    auto source = [&](QLatin1String key) -> QSettings * {
        if (user && user->contains(key))
            return user.get();
        return program.contains(key) ? &program : nullptr;
    };

    const QLatin1String poolKey("tokenPool");
    QSettings *poolFile = source(poolKey);
    if (!poolFile) {
        result.error = Problem(programFile, poolKey, u"is missing"_s);
        return result;
    }
    result.settings.tokenPool = ListValue(poolFile->value(poolKey));
    if (const QString wrong = CheckTokens(result.settings.tokenPool); !wrong.isEmpty()) {
        result.error = Problem(poolFile->fileName(), poolKey, wrong);
        return result;
    }

    for (const Key &key : keys) {
        QSettings *file = source(key.name);
        if (!file) {
            result.error = Problem(programFile, key.name, u"is missing"_s);
            return result;
        }
        const QString value = TextValue(file->value(key.name)).trimmed();
        if (const QString wrong = key.check(value); !wrong.isEmpty()) {
            const QString shown = key.showValue ? u" (it is \"%1\")"_s.arg(value) : QString();
            result.error = Problem(file->fileName(), key.name, wrong + shown);
            return result;
        }
        result.settings.*key.field = value;
    }
    return result;
}

SettingsResult LoadApplicationSettings()
{
    const QString programFile
        = QDir(QCoreApplication::applicationDirPath()).filePath(SettingsFileName());
    const QString userDir = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    const QString userFile
        = userDir.isEmpty() ? QString() : QDir(userDir).filePath(SettingsFileName());
    return LoadSettings(programFile, userFile);
}

const Settings &AppSettings()
{
    return Installed();
}

void InstallAppSettings(const Settings &settings)
{
    Installed() = settings;
}
