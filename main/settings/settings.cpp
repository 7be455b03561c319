#include "settings/settings.h"

#include "requests/text.h"
#include "settings/inireader.h"
#include "settings/settingsfile.h"
#include "settings/tokenpool.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QUrl>

#include <algorithm>
#include <limits>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

constexpr qint64 MaxFileBytes = MaxSettingsFileBytes;
// A message quotes this much of a value: enough to recognise it, never a screenful.
constexpr qsizetype QuotedChars = 80;
// Unknown keys named for each file; one line says how many more there are.
constexpr int UnknownNamed = 10;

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
    if (tokens.size() != TokenPoolSize) {
        return u"must hold %1 comma-separated tokens; it holds %2"_s.arg(TokenPoolSize)
            .arg(tokens.size());
    }
    for (int i = 0; i < tokens.size(); ++i) {
        const bool plain = i < PlainTokenCount;
        if (!(plain ? IsPlainToken(tokens[i]) : IsEscapedToken(tokens[i]))) {
            return plain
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

bool IsControl(QChar c)
{
    return c.unicode() < 0x20 || (c.unicode() >= 0x7f && c.unicode() <= 0x9f);
}

// The first characters of a text as a message may show them, escaped where they could move
// the cursor or forge a line of the output.
QString Shown(const QString &text)
{
    qsizetype taken = qMin(text.size(), QuotedChars);
    if (taken < text.size() && taken > 0 && text.at(taken - 1).isHighSurrogate())
        --taken;
    const QString shown = EscapedForShowing(QStringView(text).first(taken));
    return taken < text.size() ? shown + u"…"_s : shown;
}

QString Quoted(const QString &text)
{
    if (text.size() <= QuotedChars)
        return u"\"%1\""_s.arg(Shown(text));
    return u"\"%1\", %2 characters in all"_s.arg(Shown(text)).arg(text.size());
}

// Empty when the value reads as the person wrote it.
QString Garbled(const IniEntry &entry)
{
    if (!entry.fault.isEmpty())
        return entry.fault;
    if (entry.text.contains(QChar::ReplacementCharacter)) {
        return u"is not UTF-8 text (or holds U+FFFD, the mark of characters lost on the way);"
               " save the file as UTF-8"_s;
    }
    for (const QChar c : entry.text) {
        if (IsControl(c))
            return u"holds a control character (%1)"_s.arg(EscapedForShowing(QStringView(&c, 1)));
    }
    return {};
}

QString Problem(const QString &file, QLatin1String key, const QString &what)
{
    return u"Settings file %1, key \"%2\": %3."_s.arg(file, key, what);
}

// One settings file as read: its top-level keys, the last line of each.
struct SettingsText
{
    QString name; // as messages show it
    IniFile ini;
    QHash<QString, qsizetype> keys; // index into ini.entries

    const IniEntry *find(QLatin1String key) const
    {
        const auto it = keys.constFind(key);
        return it == keys.constEnd() ? nullptr : &ini.entries.at(*it);
    }
};

// Empty when the bytes read as a settings file.
QString Parse(SettingsText &file, const QByteArray &bytes)
{
    if (bytes.size() > MaxFileBytes)
        return u"Settings file %1 is larger than %2 KiB, more than settings need."_s.arg(file.name)
            .arg(MaxFileBytes / 1024);
    file.ini = ReadIni(bytes);
    if (!file.ini.fault.isEmpty())
        return u"Settings file %1 cannot be read: %2."_s.arg(file.name, file.ini.fault);
    for (qsizetype i = 0; i < file.ini.entries.size(); ++i) {
        if (file.ini.entries.at(i).section.isEmpty())
            file.keys.insert(file.ini.entries.at(i).key, i);
    }
    return {};
}

QString ReadProgramFile(SettingsText &file, const QString &path)
{
    if (!QFileInfo(path).isFile())
        return u"Settings file %1 is missing."_s.arg(file.name);
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly))
        return u"Settings file %1 cannot be read."_s.arg(file.name);
    return Parse(file, in.read(MaxFileBytes + 1));
}

const QLatin1String PoolKey("tokenPool");

QString KnownSpelling(const QString &key)
{
    if (key.compare(PoolKey, Qt::CaseInsensitive) == 0)
        return PoolKey;
    for (const Key &known : keys) {
        if (key.compare(known.name, Qt::CaseInsensitive) == 0)
            return known.name;
    }
    return {};
}

// What a file holds that nothing reads: a key misspelt or in the wrong case, a section of
// its own, a line that is no setting. Each would otherwise do nothing without a word.
// A file may hold a great many of them: the first few in line order get a message, the rest
// are counted.
QList<UnknownSetting> Unknown(const SettingsText &file)
{
    const QList<IniEntry> &entries = file.ini.entries;
    const QList<IniSection> &sections = file.ini.sections;
    const QList<IniStray> &strays = file.ini.strays;
    const auto isUnknown = [](const IniEntry &entry) {
        return entry.section.isEmpty() && KnownSpelling(entry.key) != entry.key;
    };
    const auto nextUnknown = [&](qsizetype from) {
        while (from < entries.size() && !isUnknown(entries.at(from)))
            ++from;
        return from;
    };
    static constexpr int None = std::numeric_limits<int>::max();
    const auto lineOf
        = [](const auto &list, qsizetype at) { return at < list.size() ? list.at(at).line : None; };

    // The three lists are each in line order: merged, the earliest comes first.
    QList<UnknownSetting> found;
    qsizetype entry = nextUnknown(0);
    qsizetype section = 0;
    qsizetype stray = 0;
    qsizetype more = 0;
    for (;;) {
        const int sectionLine = lineOf(sections, section);
        const int entryLine = lineOf(entries, entry);
        const int line = qMin(qMin(sectionLine, entryLine), lineOf(strays, stray));
        if (line == None)
            break;
        const bool isSection = sectionLine == line;
        const bool isEntry = !isSection && entryLine == line;
        QString name;
        QString what;
        if (found.size() >= UnknownNamed) {
            ++more;
        } else if (isSection) {
            name = u"[%1]"_s.arg(Shown(sections.at(section).name));
            what = u"section %1 is not one Murrelin reads, so the keys under it do nothing;"
                   " settings go under [General]"_s.arg(name);
        } else if (isEntry) {
            const QString &key = entries.at(entry).key;
            const QString spelling = KnownSpelling(key);
            name = Shown(key);
            what = u"key %1 is not one Murrelin reads, so it does nothing%2"_s.arg(Quoted(key),
                spelling.isEmpty()
                    ? QString()
                    : u" (keys are case-sensitive: did you mean \"%1\"?)"_s.arg(spelling));
        } else {
            const QString &text = strays.at(stray).text;
            name = Shown(text);
            what = u"%1 is neither key=value nor a section, so it does nothing"_s.arg(Quoted(text));
        }
        if (!what.isEmpty()) {
            found.append(
                { name, u"Settings file %1, line %2: %3."_s.arg(file.name).arg(line).arg(what) });
        }
        if (isSection)
            ++section;
        else if (isEntry)
            entry = nextUnknown(entry + 1);
        else
            ++stray;
    }
    if (more > 0) {
        found.append({ QString(),
            u"Settings file %1: %2 more keys, sections or lines that do nothing."_s.arg(file.name)
                .arg(more) });
    }
    return found;
}

Settings &Installed()
{
    static Settings settings;
    return settings;
}

} // namespace

SettingsFiles ApplicationSettingsFiles()
{
    SettingsFiles files;
    files.program = QDir(QCoreApplication::applicationDirPath()).filePath(SettingsFileName());
    const QString userDir = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    if (userDir.isEmpty())
        return files;
    files.user = QDir(userDir).filePath(SettingsFileName());
    const QString root = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (!root.isEmpty() && files.user.startsWith(QDir(root).absolutePath() + u'/'))
        files.userRoot = root;
    return files;
}

SettingsResult LoadSettings(const SettingsFiles &files, const OpenedHook &opened)
{
    SettingsResult result;
    SettingsText program { QDir::toNativeSeparators(files.program), {}, {} };
    result.error = ReadProgramFile(program, files.program);
    if (!result.ok())
        return result;

    // The user's file names the program that opens addresses and holds the secret, so no
    // one else may have had a hand in it: it is checked and read as one open file.
    std::optional<SettingsText> user;
    if (!files.user.isEmpty()) {
        const QFileInfo file(files.user);
        QString root = files.userRoot.isEmpty() ? file.absolutePath() : files.userRoot;
        QString relative = QDir(root).relativeFilePath(file.absoluteFilePath());
        if (relative.startsWith(u"../"_s)) {
            root = file.absolutePath();
            relative = file.fileName();
        }
        const OwnSettingsFile own = ReadOwnSettingsFile(
            root, relative.split(u'/', Qt::SkipEmptyParts), MaxFileBytes, opened);
        result.error = own.refusal;
        if (!result.ok())
            return result;
        if (own.found) {
            user.emplace();
            user->name = QDir::toNativeSeparators(files.user);
            result.error = Parse(*user, own.bytes);
            if (!result.ok())
                return result;
            if (user->find(QLatin1String("appSecret")) && !own.readableByOthers.isEmpty()) {
                result.warnings << u"Settings file %1 holds appSecret and other users may read it"
                                   " (%2); make it readable only by you (chmod 600)."_s.arg(
                                       user->name, own.readableByOthers);
            }
        }
    }
    result.unknown = Unknown(program);
    if (user)
        result.unknown += Unknown(*user);

    // The file a key is read from is the one a message about it names.
    struct Found
    {
        const SettingsText *file;
        const IniEntry *entry;
    };
    auto source = [&](QLatin1String key) -> std::optional<Found> {
        if (user) {
            if (const IniEntry *entry = user->find(key))
                return Found { &*user, entry };
        }
        if (const IniEntry *entry = program.find(key))
            return Found { &program, entry };
        return std::nullopt;
    };

    const std::optional<Found> pool = source(PoolKey);
    if (!pool) {
        result.error = Problem(program.name, PoolKey, u"is missing"_s);
        return result;
    }
    if (const QString garbled = Garbled(*pool->entry); !garbled.isEmpty()) {
        result.error = Problem(pool->file->name, PoolKey, garbled);
        return result;
    }
    for (const QString &item : pool->entry->items)
        result.settings.tokenPool.append(item.trimmed());
    if (const QString wrong = CheckTokens(result.settings.tokenPool); !wrong.isEmpty()) {
        result.settings.tokenPool.clear();
        result.error = Problem(pool->file->name, PoolKey, wrong);
        return result;
    }

    for (const Key &key : keys) {
        const std::optional<Found> found = source(key.name);
        if (!found) {
            result.error = Problem(program.name, key.name, u"is missing"_s);
            return result;
        }
        const QString garbled = Garbled(*found->entry);
        const QString value = found->entry->text.trimmed();
        const QString wrong = garbled.isEmpty() ? key.check(value) : garbled;
        if (!wrong.isEmpty()) {
            const QString shown = !key.showValue ? QString()
                : garbled.isEmpty()              ? u" (it is %1)"_s.arg(Quoted(value))
                                    : u" (it is written %1)"_s.arg(Quoted(found->entry->written));
            result.error = Problem(found->file->name, key.name, wrong + shown);
            return result;
        }
        result.settings.*key.field = value;
    }
    return result;
}

SettingsResult LoadSettings(const QString &programFile, const QString &userFile)
{
    return LoadSettings(SettingsFiles { programFile, userFile, QString() });
}

SettingsResult LoadApplicationSettings()
{
    return LoadSettings(ApplicationSettingsFiles());
}

QByteArray SettingsFileText(const Settings &settings)
{
    // The tokens' alphabet needs no quotes; any other value may hold commas, ";" or quotes,
    // which only quotes keep as they are.
    const auto quoted = [](QString value) {
        value.replace(u'\\', u"\\\\"_s).replace(u'"', u"\\\""_s);
        return u'"' + value + u'"';
    };
    QString text = u"[General]\n"_s + PoolKey + u'=' + settings.tokenPool.join(u',') + u'\n';
    for (const Key &key : keys)
        text += key.name + u'=' + quoted(settings.*key.field) + u'\n';
    return text.toUtf8();
}

const Settings &AppSettings()
{
    return Installed();
}

void InstallAppSettings(const Settings &settings)
{
    Installed() = settings;
}
