/*
 * Feeds LoadSettings() ini files of varied text, size, owner, mode and layout, and checks the
 * merged values, the error, the warnings and the reports of unknown names that come back. Most
 * cases begin with the shipped file, whose text the helpers read, alter by one line and write to a
 * temporary folder; the POSIX cases build a whole configuration folder instead. Rows come from the
 * _data slots, and the slot of the same name turns each row into files and judges the result. The
 * last tests cover the repeatable random numbers behind DrawToken(), which share process-wide
 * state and so call ResetRandom() before each sequence.
 */
#include "settings/settings.h"
#include "settings/tokenpool.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace Qt::StringLiterals;

namespace {

QString ShippedIni()
{
    return QStringLiteral(MURRELIN_SOURCE_DIR "/data/murrelin.ini");
}

// Stops the program with qFatal() on failure, because the QVERIFY macros use a bare return and
// don't compile in a function that returns a value.
QByteArray ShippedText()
{
    QFile file(ShippedIni());
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read the shipped settings");
    return file.readAll();
}

// The shipped file with one line replaced (or removed when replacement is empty).
QByteArray WithLine(const QByteArray &key, const QByteArray &replacement)
{
    // Works on raw bytes, split and joined at the same character, so the lines that don't match
    // come back unchanged. An empty replacement leaves a blank line, which keeps the line count as
    // it was.
    QByteArrayList lines = ShippedText().split('\n');
    for (QByteArray &line : lines) {
        // The '=' is part of the match, so a key that is only the beginning of a longer key
        // doesn't match it.
        if (line.startsWith(key + '='))
            line = replacement;
    }
    return lines.join('\n');
}

// Cuts the entries straight from the bytes, without the loader, so that the tests have an
// independent list to compare with. The prefix is 10 bytes long, so mid(10) begins at the first
// entry. Without such a line the list is empty.
QByteArrayList ShippedTokens()
{
    for (const QByteArray &line : ShippedText().split('\n')) {
        if (line.startsWith("tokenPool="))
            return line.mid(int(qstrlen("tokenPool="))).split(',');
    }
    return {};
}

// The reverse of ShippedTokens(): joins the entries into a line that WithLine() can put in place
// of the shipped one.
QByteArray PoolLine(const QByteArrayList &tokens)
{
    return "tokenPool=" + tokens.join(',');
}

// Writes the bytes untouched and returns the full path. The file is closed on return, so a loader
// called next sees all of it; a short write ends the program instead of giving a misleading
// result.
QString Write(const QTemporaryDir &dir, const QString &name, const QByteArray &text)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
        qFatal("cannot write a fixture");
    return path;
}

#ifdef Q_OS_UNIX
// The POSIX calls need the name in the file system's encoding. The result is a temporary, so its
// constData() may be used only within the same statement, as the callers do.
QByteArray Native(const QString &path)
{
    return QFile::encodeName(path);
}

// A configuration folder as the program finds it, the person's own: config/murrelin/murrelin.ini.
struct ConfigFolder
{
    // Deletes the whole tree when the struct goes, so a ConfigFolder has to live until the loaded
    // result and the files have been checked.
    QTemporaryDir dir;
    QString root() const { return dir.filePath(u"config"_s); }
    QString folder() const { return dir.filePath(u"config/murrelin"_s); }
    QString file() const { return dir.filePath(u"config/murrelin/murrelin.ini"_s); }
    // Order matters here: the program's file, the person's file, then the configuration folder
    // that the checks start from.
    SettingsFiles files() const { return { ShippedIni(), file(), root() }; }

    // Builds a layout that the loader accepts, so that a test changes one thing and knows what
    // caused a refusal. The chain stops at the first failure and its order counts: the folders
    // must exist before chmod and before the file can be opened. Modes are set outright, so the
    // umask of whoever runs the tests has no say.
    bool make(const QByteArray &text)
    {
        QFile out(file());
        return QDir().mkpath(folder()) && ::chmod(Native(root()).constData(), 0700) == 0
            && ::chmod(Native(folder()).constData(), 0700) == 0 && out.open(QIODevice::WriteOnly)
            && out.write(text) == text.size()
            && out.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    }
};

// The two texts differ only in the browser, so the value that was loaded tells which of the two
// files was read.
const QByteArray OwnText = "[General]\nbrowserProgram=/usr/bin/firefox\n";
const QByteArray ForeignText = "[General]\nbrowserProgram=/opt/foreign/browser\n";
#endif

} // namespace

class TestSettings : public QObject
{
    Q_OBJECT

private slots:
    void shippedFileIsValid();
    void userFileOverridesKeys();
    void badSettings_data();
    void badSettings();
    void secretNeverShown();
    void largestFileRead_data();
    void largestFileRead();
    void userFileTrust_data();
    void userFileTrust();
    void userFolderTrust_data();
    void userFolderTrust();
    void swapAfterOpenIsNeverRead_data();
    void swapAfterOpenIsNeverRead();
    void garbledValuesRefused_data();
    void garbledValuesRefused();
    void valuesAsWritten_data();
    void valuesAsWritten();
    void whatQSettingsWritesReadsBack();
    void unknownKeysAndSections_data();
    void unknownKeysAndSections();
    void longValueQuotedShort_data();
    void longValueQuotedShort();
    void generatorIsDeterministic();
    void tokenDrawUsesPoolIndex();
};

void TestSettings::shippedFileIsValid()
{
    const SettingsResult result = LoadSettings(ShippedIni(), QString());
    QVERIFY2(result.ok(), qPrintable(result.error));
    const Settings &s = result.settings;
    // The size is checked first, as at(53) below needs 54 entries.
    QCOMPARE(s.tokenPool.size(), 54);
    // Entries come back exactly as written, percent escapes included.
    QCOMPARE(s.tokenPool.join(u','), QString::fromLatin1(ShippedTokens().join(',')));
    QVERIFY(s.tokenPool.at(53).contains(u'%'));
    QCOMPARE(s.affiliateRpcBase, u"http://127.0.0.1:8930"_s);
    QCOMPARE(s.restGatewayBase, u"http://127.0.0.1:8930"_s);
    QCOMPARE(s.appKey.size(), 8);
    QCOMPARE(s.appSecret.size(), 32);
    QCOMPARE(s.publisherId.size(), 8);
    QVERIFY(!s.affiliateNick.isEmpty());
    // An empty browser is allowed; later tests rely on this, since a value there can only have
    // come from the user's file.
    QVERIFY(s.browserProgram.isEmpty());
}

void TestSettings::userFileOverridesKeys()
{
    QTemporaryDir dir;
    // The escapes are the UTF-8 bytes of the nick compared below; the file is written as bytes, so
    // the encoding on disk is exactly this.
    const QString user = Write(dir, u"user.ini"_s,
        "[General]\nrestGatewayBase=https://"
        "gw.example.com\naffiliateNick=\xe5\xb0\x8f\xe7\x8e\x8b\n"
        "browserProgram=/usr/bin/firefox\n");
    const SettingsResult result = LoadSettings(ShippedIni(), user);
    QVERIFY2(result.ok(), qPrintable(result.error));
    QCOMPARE(result.settings.restGatewayBase, u"https://gw.example.com"_s);
    QCOMPARE(result.settings.affiliateNick, u"小王"_s);
    QCOMPARE(result.settings.browserProgram, u"/usr/bin/firefox"_s);
    // Keys the user file lacks come from the program folder's file.
    QCOMPARE(result.settings.affiliateRpcBase, u"http://127.0.0.1:8930"_s);

    // A user file that does not exist changes nothing.
    QVERIFY(LoadSettings(ShippedIni(), dir.filePath(u"absent.ini"_s)).ok());
}

// Each row breaks one thing. The last two columns make sure that the message points to the right
// file and key, not merely that loading failed.
void TestSettings::badSettings_data()
{
    QTest::addColumn<QByteArray>("programText"); // empty: no program file at all
    QTest::addColumn<QByteArray>("userText"); // empty: no user file
    QTest::addColumn<QString>("fileName"); // the file the message must name
    QTest::addColumn<QString>("key"); // the key it must name; empty for whole-file faults

    const QByteArray shipped = ShippedText();
    QTest::newRow("missing file") << QByteArray() << QByteArray() << u"program.ini"_s << QString();
    QTest::newRow("missing key") << WithLine("appKey", {}) << QByteArray() << u"program.ini"_s
                                 << u"appKey"_s;
    QTest::newRow("missing pool") << WithLine("tokenPool", {}) << QByteArray() << u"program.ini"_s
                                  << u"tokenPool"_s;
    const QByteArrayList tokens = ShippedTokens();
    // mid(1) drops the first entry, leaving 53 of the 54.
    QTest::newRow("53 tokens") << WithLine("tokenPool", PoolLine(tokens.mid(1))) << QByteArray()
                               << u"program.ini"_s << u"tokenPool"_s;
    // The form asked of an entry goes with its place in the pool: index 3 is among the plain
    // entries, which end in '=', while index 50 below is among those written with percent escapes,
    // where a raw '+' or '=' is refused.
    QByteArrayList badPlain = tokens;
    badPlain[3] = "abcdefgh";
    QTest::newRow("plain token without =") << WithLine("tokenPool", PoolLine(badPlain))
                                           << QByteArray() << u"program.ini"_s << u"tokenPool"_s;
    QByteArrayList rawEscaped = tokens;
    rawEscaped[50] = "abc+def=";
    QTest::newRow("escaped entry not escaped")
        << WithLine("tokenPool", PoolLine(rawEscaped)) << QByteArray() << u"program.ini"_s
        << u"tokenPool"_s;
    QTest::newRow("base with path")
        << WithLine("affiliateRpcBase", "affiliateRpcBase=http://127.0.0.1:8930/rpc")
        << QByteArray() << u"program.ini"_s << u"affiliateRpcBase"_s;
    // A base is scheme, host and port with nothing after them, so even a single slash at the end
    // is refused.
    QTest::newRow("base with trailing slash")
        << WithLine("restGatewayBase", "restGatewayBase=http://127.0.0.1:8930/") << QByteArray()
        << u"program.ini"_s << u"restGatewayBase"_s;
    QTest::newRow("base of another scheme")
        << WithLine("badgeImageBase", "badgeImageBase=ftp://pics.example.com") << QByteArray()
        << u"program.ini"_s << u"badgeImageBase"_s;
    // One digit short of the eight that the shipped id has.
    QTest::newRow("publisher id of 7 digits")
        << WithLine("publisherId", "publisherId=1234567") << QByteArray() << u"program.ini"_s
        << u"publisherId"_s;
    QTest::newRow("start page not an address")
        << WithLine("mainStartPage", "mainStartPage=start.html") << QByteArray() << u"program.ini"_s
        << u"mainStartPage"_s;
    // The program's file is the good one here, so the message has to name user.ini: a wrong
    // override is an error and is not passed over in favour of the shipped value.
    QTest::newRow("bad key in user file")
        << shipped << QByteArray("[General]\nappKey=12ab\n") << u"user.ini"_s << u"appKey"_s;
}

void TestSettings::badSettings()
{
    QFETCH(QByteArray, programText);
    QFETCH(QByteArray, userText);
    QFETCH(QString, fileName);
    QFETCH(QString, key);

    QTemporaryDir dir;
    // With no text the path is still passed on but nothing is written there, so the missing file
    // can be named in the message.
    const QString program = programText.isEmpty() ? dir.filePath(u"program.ini"_s)
                                                  : Write(dir, u"program.ini"_s, programText);
    const QString user = userText.isEmpty() ? QString() : Write(dir, u"user.ini"_s, userText);
    const SettingsResult result = LoadSettings(program, user);
    QVERIFY(!result.ok());
    QVERIFY2(result.error.contains(fileName), qPrintable(result.error));
    // Looked for with its quotes, so a longer key or the same word in the prose doesn't pass for
    // it.
    if (!key.isEmpty())
        QVERIFY2(result.error.contains(u'"' + key + u'"'), qPrintable(result.error));
}

void TestSettings::secretNeverShown()
{
    QTemporaryDir dir;
    const QString wrongSecret = u"949AA957A3CA743EE02330923AAEA3ED"_s; // upper case: wrong form
    const QString program = Write(
        dir, u"program.ini"_s, WithLine("appSecret", "appSecret=" + wrongSecret.toLatin1()));
    const SettingsResult result = LoadSettings(program, QString());
    QVERIFY(!result.ok());
    QVERIFY(result.error.contains(u"\"appSecret\""_s));
    // Compared without regard to case, so a message that quoted the value in lower case would fail
    // as well.
    QVERIFY(!result.error.contains(wrongSecret, Qt::CaseInsensitive));
}

void TestSettings::largestFileRead_data()
{
    QTest::addColumn<qsizetype>("size");
    QTest::addColumn<bool>("read");

    // The limit is inclusive: a file of exactly the maximum is read, one more byte is refused.
    QTest::newRow("at the cap") << qsizetype(MaxSettingsFileBytes) << true;
    QTest::newRow("a byte over") << qsizetype(MaxSettingsFileBytes + 1) << false;
}

// A file of comments up to the size: the largest one read works, a longer one is refused
// with a message naming it.
void TestSettings::largestFileRead()
{
    QFETCH(qsizetype, size);
    QFETCH(bool, read);

    // Sizes are in bytes, and the two characters of the nick take six, so this text is 31 bytes.
    // For a size of 65536 the next line adds 65504 semicolons and a line end: 31 + 65504 + 1.
    QByteArray text = "[General]\naffiliateNick=小王\n";
    text += QByteArray(size - text.size() - 1, ';') + '\n';
    QTemporaryDir dir;
    const QString user = Write(dir, u"user.ini"_s, text);
    const SettingsResult result = LoadSettings(ShippedIni(), user);
    QCOMPARE(result.ok(), read);
    if (read) {
        QCOMPARE(result.settings.affiliateNick, u"小王"_s);
    } else {
        // The message gives the full path and the limit, so the person knows which file to
        // shorten.
        QVERIFY2(result.error.contains(user) && result.error.contains(u"larger than 64 KiB"_s),
            qPrintable(result.error));
    }
}

// The rows split three ways. A file that group or others may write is refused with or without a
// secret. One they may only read is used, with a warning when it holds the secret. One of another
// owner is refused whatever its mode.
void TestSettings::userFileTrust_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("otherOwner"); // the file belongs to nobody, not to this user
    QTest::addColumn<bool>("withSecret"); // the file holds appSecret
    QTest::addColumn<QString>("refusal"); // what the refusal says; empty: used
    QTest::addColumn<bool>("warned");

    QTest::newRow("0600 with secret") << 0600 << false << true << QString() << false;
    QTest::newRow("0400 with secret") << 0400 << false << true << QString() << false;
    QTest::newRow("0644 without secret") << 0644 << false << false << QString() << false;
    QTest::newRow("0644 with secret") << 0644 << false << true << QString() << true;
    QTest::newRow("0640 with secret") << 0640 << false << true << QString() << true;
    QTest::newRow("0604 with secret") << 0604 << false << true << QString() << true;
    QTest::newRow("0664") << 0664 << false << false << u"may be written by other users"_s << false;
    QTest::newRow("0646") << 0646 << false << false << u"may be written by other users"_s << false;
    // Group may write but not read (the 2 in the middle digit). The refusal stands alone: no
    // warning about the secret is added to it.
    QTest::newRow("0620 with secret") << 0620 << false << true << u"may be written"_s << false;
    QTest::newRow("another owner, 0600") << 0600 << true << true << u"not to you"_s << false;
    QTest::newRow("another owner, 0644") << 0644 << true << false << u"not to you"_s << false;
}

void TestSettings::userFileTrust()
{
#ifndef Q_OS_UNIX
    QSKIP("owners and modes are POSIX");
#else
    QFETCH(int, mode);
    QFETCH(bool, otherOwner);
    QFETCH(bool, withSecret);
    QFETCH(QString, refusal);
    QFETCH(bool, warned);

    QTemporaryDir dir;
    const QByteArray secret = "0123456789abcdef0123456789abcdef";
    const QString user = Write(dir, u"user.ini"_s,
        "[General]\nbrowserProgram=/usr/bin/firefox\n"
            + (withSecret ? "appSecret=" + secret + "\n" : QByteArray()));
    // Set after writing, because the mode of a new file depends on the umask, and a file of mode
    // 0400 could not be opened for writing.
    QCOMPARE(::chmod(QFile::encodeName(user).constData(), mode_t(mode)), 0);
    if (otherOwner) {
        // These rows run as root, who can open the file whatever its owner and mode. The refusal
        // must therefore come from a check of the owner and not from an open that fails.
        if (::geteuid() != 0)
            QSKIP("only root can give a file away");
        QCOMPARE(::chown(QFile::encodeName(user).constData(), 65534, 65534), 0);
    }

    const SettingsResult result = LoadSettings(ShippedIni(), user);
    if (refusal.isEmpty()) {
        QVERIFY2(result.ok(), qPrintable(result.error));
        QCOMPARE(result.settings.browserProgram, u"/usr/bin/firefox"_s);
    } else {
        QVERIFY(!result.ok());
        QVERIFY2(result.error.contains(user), qPrintable(result.error));
        QVERIFY2(result.error.contains(refusal), qPrintable(result.error));
        QVERIFY(result.settings.browserProgram.isEmpty()); // nothing of it is taken
    }
    // Counted exactly, so a warning where none is due fails as much as a missing one.
    QCOMPARE(result.warnings.size(), warned ? 1 : 0);
    if (warned) {
        const QString warning = result.warnings.first();
        QVERIFY2(warning.contains(user) && warning.contains(u"appSecret"_s), qPrintable(warning));
        // The warning names the file and the key but must not repeat the secret itself.
        QVERIFY(!warning.contains(QString::fromLatin1(secret)));
    }
#endif
}

void TestSettings::userFolderTrust_data()
{
    QTest::addColumn<QString>("what"); // "root" (the configuration folder), "folder" or "file"
    QTest::addColumn<QString>("change"); // "mode", "owner", "link" or "pipe"
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("refusal"); // empty: used

    QTest::newRow("folder 0700") << u"folder"_s << u"mode"_s << 0700 << QString();
    QTest::newRow("folder 0755") << u"folder"_s << u"mode"_s << 0755 << QString();
    // The group of a person's own folder is often theirs alone (user private groups).
    QTest::newRow("folder 0775") << u"folder"_s << u"mode"_s << 0775 << QString();
    // Others may write here, and whoever can write to a folder can replace the files in it, so the
    // folder's mode counts even when the file's own mode is strict.
    QTest::newRow("folder 0777") << u"folder"_s << u"mode"_s << 0777 << u"may be written"_s;
    // The leading 1 is the sticky bit. It limits who may rename or delete entries, but the folder
    // is still open to writing by all and is refused.
    QTest::newRow("folder 1777") << u"folder"_s << u"mode"_s << 01777 << u"may be written"_s;
    QTest::newRow("configuration folder 0757")
        << u"root"_s << u"mode"_s << 0757 << u"may be written"_s;
    QTest::newRow("folder of another user") << u"folder"_s << u"owner"_s << 0755 << u"not to you"_s;
    QTest::newRow("configuration folder of another user")
        << u"root"_s << u"owner"_s << 0700 << u"not to you"_s;
    // Only the configuration folder itself may be reached by a link; the program's folder and the
    // file below it must be real, as the next two rows show.
    QTest::newRow("configuration folder by a link") << u"root"_s << u"link"_s << 0 << QString();
    QTest::newRow("folder by a link") << u"folder"_s << u"link"_s << 0 << u"symbolic link"_s;
    QTest::newRow("file by a link") << u"file"_s << u"link"_s << 0 << u"symbolic link"_s;
    // An ordinary open for reading waits on a pipe until someone writes to it, so this row ends
    // only if the loader turns the pipe down without waiting.
    QTest::newRow("file a named pipe") << u"file"_s << u"pipe"_s << 0 << u"not a plain file"_s;
}

// Starts from the accepted layout of ConfigFolder, makes the one change of the row and loads. A
// refusal has to name the very path that was changed, so the person knows which level to look at.
void TestSettings::userFolderTrust()
{
#ifndef Q_OS_UNIX
    QSKIP("owners, modes and links are POSIX");
#else
    QFETCH(QString, what);
    QFETCH(QString, change);
    QFETCH(int, mode);
    QFETCH(QString, refusal);

    ConfigFolder config;
    QVERIFY(config.make(OwnText));
    const QString path = what == u"root"_s ? config.root()
        : what == u"folder"_s              ? config.folder()
                                           : config.file();
    if (change == u"mode") {
        QCOMPARE(::chmod(Native(path).constData(), mode_t(mode)), 0);
    } else if (change == u"owner") {
        if (::geteuid() != 0)
            QSKIP("only root can give a folder away");
        // The owner rows carry a mode that passes when the folder is one's own (0755 or 0700), so
        // that only the owner can cause the refusal.
        QCOMPARE(::chmod(Native(path).constData(), mode_t(mode)), 0);
        QCOMPARE(::chown(Native(path).constData(), 65534, 65534), 0);
    } else if (change == u"link") {
        // The real one moves beside it; a link takes its name.
        const QString real = path + u".real"_s;
        // The real item keeps its content, owner and mode under the new name, so the link is the
        // only difference from the accepted layout.
        QCOMPARE(::rename(Native(path).constData(), Native(real).constData()), 0);
        QCOMPARE(::symlink(Native(real).constData(), Native(path).constData()), 0);
    } else {
        // The file has to go first, as mkfifo() fails when the name is taken.
        QVERIFY(QFile::remove(path));
        QCOMPARE(::mkfifo(Native(path).constData(), 0600), 0);
    }

    // This form of the call passes the configuration folder along with the two files; the calls
    // with two plain paths don't name it.
    const SettingsResult result = LoadSettings(config.files());
    if (refusal.isEmpty()) {
        QVERIFY2(result.ok(), qPrintable(result.error));
        QCOMPARE(result.settings.browserProgram, u"/usr/bin/firefox"_s);
    } else {
        QVERIFY(!result.ok());
        QVERIFY2(result.error.contains(path) && result.error.contains(refusal),
            qPrintable(result.error));
        QVERIFY(result.settings.browserProgram.isEmpty());
    }
#endif
}

void TestSettings::swapAfterOpenIsNeverRead_data()
{
    QTest::addColumn<QString>("at"); // what was just opened when the swap happens
    QTest::addColumn<QString>("swapped"); // what the swap replaces
    QTest::addColumn<QString>("refusal"); // empty: the person's own file is read

    // Renamed in after the open: the open file is the one checked and read.
    QTest::newRow("file swapped once opened") << u"file"_s << u"file"_s << QString();
    // The file has not been opened yet when this swap happens. For the person's own file to be
    // read, it must be reached through the folder already open and not by its path, which by then
    // leads to the foreign folder.
    QTest::newRow("folder swapped once opened") << u"folder"_s << u"folder"_s << QString();
    // Renamed in before the file is opened: the foreign file is what is checked, and refused.
    QTest::newRow("file swapped before it is opened")
        << u"folder"_s << u"file"_s << u"not to you"_s;
}

// Passes the loader a hook that is told each path just opened, and uses it to rename foreign files
// into place at a chosen moment. Whatever the moment, the foreign text must never end up in the
// settings.
void TestSettings::swapAfterOpenIsNeverRead()
{
#ifndef Q_OS_UNIX
    QSKIP("owners are POSIX");
#else
    QFETCH(QString, at);
    QFETCH(QString, swapped);
    QFETCH(QString, refusal);
    if (::geteuid() != 0)
        QSKIP("only root can give the foreign file away");

    ConfigFolder config;
    QVERIFY(config.make(OwnText));
    // Another user's file (and folder) ready to be renamed in, as a loop of theirs would.
    const QString foreignFolder = config.dir.filePath(u"config/foreign"_s);
    const QString foreignFile = foreignFolder + u"/murrelin.ini"_s;
    QVERIFY(QDir().mkpath(foreignFolder));
    QFile foreign(foreignFile);
    QVERIFY(foreign.open(QIODevice::WriteOnly) && foreign.write(ForeignText) > 0);
    foreign.close();
    // The foreign file and folder must belong to another user, as that is what the refusal in the
    // last row is about.
    QCOMPARE(::chown(Native(foreignFile).constData(), 65534, 65534), 0);
    QCOMPARE(::chown(Native(foreignFolder).constData(), 65534, 65534), 0);

    const QString when = at == u"file"_s ? config.file() : config.folder();
    int swaps = 0;
    // Acts only for the chosen path and counts its runs. A failed QCOMPARE in here returns from
    // the lambda alone and loading goes on, so the count and the content are checked again after
    // the load.
    auto swap = [&](const QString &opened) {
        if (opened != when)
            return;
        ++swaps;
        // Renaming onto an existing file replaces it in one step; the old file stays readable for
        // whoever has it open.
        if (swapped == u"file"_s) {
            QCOMPARE(
                ::rename(Native(foreignFile).constData(), Native(config.file()).constData()), 0);
        } else {
            // The person's folder has to be moved away first: rename() refuses to replace a folder
            // that isn't empty, and this one holds the ini file.
            QCOMPARE(::rename(Native(config.folder()).constData(),
                         Native(config.dir.filePath(u"config/moved"_s)).constData()),
                0);
            QCOMPARE(
                ::rename(Native(foreignFolder).constData(), Native(config.folder()).constData()),
                0);
        }
    };
    const SettingsResult result = LoadSettings(config.files(), swap);
    // Zero would mean that the hook never saw the path, and the checks below would then pass
    // without any swap having been tested.
    QCOMPARE(swaps, 1);
    // The swap took place: the name now holds the foreign file.
    QFile now(config.file());
    QVERIFY(now.open(QIODevice::ReadOnly));
    QCOMPARE(now.readAll(), ForeignText);

    // Holds for each row, whether the load was refused or not.
    QVERIFY(result.settings.browserProgram != u"/opt/foreign/browser"_s);
    if (refusal.isEmpty()) {
        QVERIFY2(result.ok(), qPrintable(result.error));
        QCOMPARE(result.settings.browserProgram, u"/usr/bin/firefox"_s);
    } else {
        QVERIFY2(!result.ok() && result.error.contains(refusal), qPrintable(result.error));
    }
#endif
}

void TestSettings::garbledValuesRefused_data()
{
    QTest::addColumn<QByteArray>("line"); // of the user's file
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("saying");

    // The bytes c9 b3 happen to form one valid UTF-8 character, but ba can't begin another, so the
    // value as a whole is refused instead of being read as wrong letters.
    QTest::newRow("nick saved in GBK")
        << QByteArray("affiliateNick=\xc9\xb3\xba\xd0\xcc\xd4\xbf\xcd") << u"affiliateNick"_s
        << u"UTF-8"_s;
    // ef bf bd is valid UTF-8 for U+FFFD. It is refused all the same, because that character
    // stands where earlier software could not decode the text.
    QTest::newRow("replacement character") << QByteArray("affiliateNick=\xe5\xb0\x8f\xef\xbf\xbd")
                                           << u"affiliateNick"_s << u"U+FFFD"_s;
    // The file holds single backslashes. \b is an escape in an ini file, so the path would come
    // out changed; the message quotes the first one and says how to write it.
    QTest::newRow("backslashes of a path")
        << QByteArray("browserProgram=/opt/my\\browser\\new") << u"browserProgram"_s
        << u"(\\b); write a backslash as \\\\"_s;
    QTest::newRow("backslash QSettings drops")
        << QByteArray("browserProgram=/opt/my\\oscar") << u"browserProgram"_s << u"(\\o)"_s;
    // The byte after the backslash is given as a number in the message, as the escape character
    // itself must not reach a terminal or log.
    QTest::newRow("backslash before a control byte")
        << QByteArray("browserProgram=/opt/x\\\x1b[2J") << u"browserProgram"_s << u"byte 0x1b"_s;
    // Without quotes the semicolon begins a comment, so only /usr/bin/env would be left. The line
    // is refused instead of being cut silently.
    QTest::newRow("semicolon cutting a value")
        << QByteArray("browserProgram=/usr/bin/env;x") << u"browserProgram"_s
        << u"put the whole value in double quotes"_s;
    QTest::newRow("quote left open")
        << QByteArray("affiliateNick=\"abc") << u"affiliateNick"_s << u"double quote"_s;
    QTest::newRow("control character")
        << QByteArray("affiliateNick=ab\x1b[2Jc") << u"affiliateNick"_s << u"\\x1b"_s;
    // A tab counts as a control character inside a value, although it is a blank elsewhere.
    QTest::newRow("tab inside a value")
        << QByteArray("browserProgram=/usr/bin/fire\tfox") << u"browserProgram"_s << u"\\x09"_s;
    QTest::newRow("control character in a token")
        << QByteArray("tokenPool=\x01") << u"tokenPool"_s << u"\\x01"_s;
}

void TestSettings::garbledValuesRefused()
{
    QFETCH(QByteArray, line);
    QFETCH(QString, key);
    QFETCH(QString, saying);

    QTemporaryDir dir;
    const QString user = Write(dir, u"user.ini"_s, "[General]\n" + line + '\n');
    const SettingsResult result = LoadSettings(ShippedIni(), user);
    QVERIFY(!result.ok());
    QVERIFY2(result.error.contains(user) && result.error.contains(u'"' + key + u'"')
            && result.error.contains(saying),
        qPrintable(result.error));
    // No character below 0x20 gets into the message, line ends included, so it stays on one line
    // and a value can't smuggle in control codes.
    for (const QChar c : result.error)
        QVERIFY2(c.unicode() >= 0x20, qPrintable(result.error));
}

// A row that sets no browser expects an empty one, and a row that sets no nick expects the shipped
// nick, so each row also shows that the key it leaves out is not disturbed.
void TestSettings::valuesAsWritten_data()
{
    QTest::addColumn<QByteArray>("text"); // the user's file
    QTest::addColumn<QString>("browserProgram");
    QTest::addColumn<QString>("affiliateNick");

    const QString firefox = u"/usr/bin/firefox"_s;
    const QString shippedNick = u"沙盒淘客"_s;
    // The C++ literal doubles them once more: the file holds two backslashes in each place and the
    // value has one.
    QTest::newRow("backslashes written twice")
        << QByteArray("browserProgram=/opt/my\\\\browser\\\\new\n") << u"/opt/my\\browser\\new"_s
        << shippedNick;
    QTest::newRow("semicolon in quotes")
        << QByteArray("browserProgram=\"/usr/bin/env;x\"\n") << u"/usr/bin/env;x"_s << shippedNick;
    // A semicolon after a blank begins a comment, and the blank before it is dropped from the
    // value. Without the blank, as in /usr/bin/env;x, the line is refused.
    QTest::newRow("comment after a blank")
        << QByteArray("browserProgram=/usr/bin/firefox ; the browser\n") << firefox << shippedNick;
    QTest::newRow("comment lines")
        << QByteArray("; a comment\n# another\nbrowserProgram=/usr/bin/firefox\n") << firefox
        << shippedNick;
    QTest::newRow("escaped quotes")
        << QByteArray("affiliateNick=\\\"小王\\\"\n") << QString() << u"\"小王\""_s;
    // QSettings would read an unquoted comma as a list of two; here the text stays whole, with the
    // blank after the comma.
    QTest::newRow("comma and blanks kept")
        << QByteArray("affiliateNick=小王, 小李\n") << QString() << u"小王, 小李"_s;
    QTest::newRow("keys before any section")
        << QByteArray("browserProgram=/usr/bin/firefox\n[General]\naffiliateNick=小王\n") << firefox
        << u"小王"_s;
    QTest::newRow("[general] in lower case")
        << QByteArray("[general]\nbrowserProgram=/usr/bin/firefox\n") << firefox << shippedNick;
    // A byte order mark at the very start of the file is skipped, so the section line behind it is
    // still recognised.
    QTest::newRow("byte order mark and CRLF") << QByteArray(
        "\xef\xbb\xbf[General]\r\nbrowserProgram=/usr/bin/firefox\r\naffiliateNick=小王\r\n")
                                              << firefox << u"小王"_s;
    // Inside a value the same three bytes are text and are kept.
    QTest::newRow("value that begins with a byte order mark")
        << QByteArray("affiliateNick=\"\xef\xbb\xbf小王\"\n") << QString() << u"\uFEFF小王"_s;
    // A backslash at the end of a line joins it to the next: /usr/bin/ and firefox become one path
    // with nothing between them.
    QTest::newRow("value continued on the next line")
        << QByteArray("browserProgram=/usr/bin/\\\nfirefox\n") << firefox << shippedNick;
    QTest::newRow("value continued over a CR line end")
        << QByteArray("browserProgram=/usr/bin/\\\rfirefox\raffiliateNick=小王\r") << firefox
        << u"小王"_s;
    // The continued line is empty: the value ends there, and the key after it is a key.
    QTest::newRow("value continued before an empty line")
        << QByteArray("browserProgram=/usr/bin/firefox\\\n\naffiliateNick=小王\n") << firefox
        << u"小王"_s;
    // CR LF after the backslash counts as one line end. Taken as two, the LF would pass for the
    // empty line and the parts would be split differently.
    QTest::newRow("value continued before an empty line, CRLF")
        << QByteArray("browserProgram=/usr/bin/firefox\\\r\n\r\naffiliateNick=小王\r\n") << firefox
        << u"小王"_s;
    QTest::newRow("the later line wins")
        << QByteArray("browserProgram=/usr/bin/chromium\nbrowserProgram=/usr/bin/firefox\n")
        << firefox << shippedNick;
}

void TestSettings::valuesAsWritten()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, browserProgram);
    QFETCH(QString, affiliateNick);

    QTemporaryDir dir;
    const SettingsResult result = LoadSettings(ShippedIni(), Write(dir, u"user.ini"_s, text));
    QVERIFY2(result.ok(), qPrintable(result.error));
    QCOMPARE(result.settings.browserProgram, browserProgram);
    QCOMPARE(result.settings.affiliateNick, affiliateNick);
    // Comment lines, byte order marks and continued lines must not be reported as something the
    // program doesn't know.
    QVERIFY(result.unknown.isEmpty());
}

// The session hands the sandbox a file QSettings wrote: quoted lists, escapes, UTF-8.
void TestSettings::whatQSettingsWritesReadsBack()
{
    const SettingsResult shipped = LoadSettings(ShippedIni(), QString());
    QVERIFY(shipped.ok());
    QTemporaryDir dir;
    const QString path = dir.filePath(u"written.ini"_s);
    {
        // The inner block destroys the QSettings before the file is loaded, so nothing is left to
        // be written. sync() comes first so that status() tells of a failed write.
        QSettings out(path, QSettings::IniFormat);
        out.setValue(u"tokenPool"_s, shipped.settings.tokenPool);
        // Holds a backslash, a semicolon and quotes at once, each of which has to be escaped or
        // quoted by the writer and undone by the loader.
        out.setValue(u"browserProgram"_s, u"C:\\Program Files\\a;b=\"c\""_s);
        out.setValue(u"affiliateNick"_s, u"小王, 小李"_s);
        out.sync();
        QCOMPARE(out.status(), QSettings::NoError);
    }
    const SettingsResult result = LoadSettings(ShippedIni(), path);
    QVERIFY2(result.ok(), qPrintable(result.error));
    QCOMPARE(result.settings.tokenPool, shipped.settings.tokenPool);
    QCOMPARE(result.settings.browserProgram, u"C:\\Program Files\\a;b=\"c\""_s);
    QCOMPARE(result.settings.affiliateNick, u"小王, 小李"_s);
    QVERIFY(result.unknown.isEmpty());
}

void TestSettings::unknownKeysAndSections_data()
{
    QTest::addColumn<QByteArray>("text"); // the user's file
    // An empty name at the end stands for the closing report that only counts the names left out.
    QTest::addColumn<QStringList>("names"); // of what is reported, in order
    QTest::addColumn<QString>("saying"); // in the first report

    QTest::newRow("key in another case")
        << QByteArray("[General]\nAppSecret=0123456789abcdef0123456789abcdef\n")
        << QStringList { u"AppSecret"_s } << u"line 2: key \"AppSecret\""_s;
    QTest::newRow("key misspelt") << QByteArray("[General]\nbrowserProgam=/usr/bin/firefox\n")
                                  << QStringList { u"browserProgam"_s } << u"does nothing"_s;
    // A section that isn't read is reported once, by its own name and line; the keys under it get
    // no reports of their own.
    QTest::newRow("keys under another section")
        << QByteArray("[Murrelin]\nappSecret=0123456789abcdef0123456789abcdef\n")
        << QStringList { u"[Murrelin]"_s } << u"line 1: section [Murrelin]"_s;
    // QSettings writes a group that is really called General this way, to tell it from the
    // [General] that holds keys without a group. The report points the person to [General].
    QTest::newRow("section [%General]") << QByteArray("[%General]\nappKey=12345678\n")
                                        << QStringList { u"[%General]"_s } << u"[General]"_s;
    // There is no key to name, so the whole line serves as the name.
    QTest::newRow("line without =")
        << QByteArray("[General]\nbrowserProgram /usr/bin/firefox\n")
        << QStringList { u"browserProgram /usr/bin/firefox"_s } << u"neither key=value"_s;
    // Every kind of line end is a line: CR (old Mac), LF, CR LF, mixed, and inside a value.
    QTest::newRow("CR line ends") << QByteArray("[General]\r\rAppKey=12345678\r")
                                  << QStringList { u"AppKey"_s } << u"line 3: key \"AppKey\""_s;
    QTest::newRow("CR LF line ends") << QByteArray("[General]\r\n\r\nAppKey=12345678\r\n")
                                     << QStringList { u"AppKey"_s } << u"line 3: key \"AppKey\""_s;
    QTest::newRow("mixed line ends")
        << QByteArray("[General]\r\n\r\n\r\rstray\rAppKey=1\n")
        << QStringList { u"stray"_s, u"AppKey"_s } << u"line 5: \"stray\""_s;
    QTest::newRow("after a value continued over CR")
        << QByteArray("affiliateNick=小\\\r王\rAppKey=1\r") << QStringList { u"AppKey"_s }
        << u"line 3: key \"AppKey\""_s;
    // The CR ends the browser's line, so the section after it is a line of its own, number 3, and
    // not a part of the path.
    QTest::newRow("lone CR inside a line")
        << QByteArray("[General]\nbrowserProgram=/usr/bin/firefox\r[Murrelin]\n")
        << QStringList { u"[Murrelin]"_s } << u"line 3: section [Murrelin]"_s;
    // Fourteen unknown keys: the first ten are named and the other four are summed up in one
    // report with an empty name, so eleven reports are expected.
    QByteArray many = "[General]\n";
    QStringList names;
    for (int i = 0; i < 14; ++i) {
        many += "key" + QByteArray::number(i) + "=x\n";
        if (i < 10)
            names << u"key%1"_s.arg(i);
    }
    names << QString();
    QTest::newRow("many unknown keys") << many << names << u"key0"_s;
}

void TestSettings::unknownKeysAndSections()
{
    QFETCH(QByteArray, text);
    QFETCH(QStringList, names);
    QFETCH(QString, saying);

    QTemporaryDir dir;
    const QString user = Write(dir, u"user.ini"_s, text);
    const SettingsResult result = LoadSettings(ShippedIni(), user);
    // The settings still work: what is unknown does nothing, and the person hears of it.
    QVERIFY2(result.ok(), qPrintable(result.error));
    QStringList reported;
    for (const UnknownSetting &unknown : result.unknown) {
        reported << unknown.name;
        QVERIFY2(unknown.message.contains(user), qPrintable(unknown.message));
    }
    // The whole list is compared, order included. As each row expects at least one name, first()
    // below has an entry to return once this has passed.
    QCOMPARE(reported, names);
    QVERIFY2(result.unknown.first().message.contains(saying),
        qPrintable(result.unknown.first().message));
    if (names.constLast().isEmpty())
        QVERIFY(result.unknown.constLast().message.contains(u"4 more"_s));

    // The shipped file holds only what the program reads.
    QVERIFY(LoadSettings(ShippedIni(), QString()).unknown.isEmpty());
}

void TestSettings::longValueQuotedShort_data()
{
    QTest::addColumn<QByteArray>("key"); // written with the long value
    QTest::addColumn<QByteArray>("unit"); // repeated to nearly the largest file read
    QTest::addColumn<bool>("refused"); // else an unknown key's warning

    QTest::newRow("wrong form") << QByteArray("publisherId") << QByteArray("1\x1b[2J") << true;
    // The literal is split because 'a' is a hex digit: written together, \x07a would be read as
    // the single character 0x7a.
    QTest::newRow("control characters") << QByteArray("affiliateNick")
                                        << QByteArray("\x07"
                                                      "a")
                                        << true;
    QTest::newRow("not an address") << QByteArray("mainStartPage") << QByteArray("a\x1b") << true;
    QTest::newRow("token pool") << QByteArray("tokenPool") << QByteArray("ab=,") << true;
    // Here the key itself holds control characters, so reports of unknown names have to be cleaned
    // as well as errors about values.
    QTest::newRow("unknown key") << QByteArray("\x1b]0;x\x07") << QByteArray("a") << false;
}

void TestSettings::longValueQuotedShort()
{
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, unit);
    QFETCH(bool, refused);

    // The 100 bytes spared leave room for the section line, the key and the line end, so the file
    // stays under the limit and isn't refused for its size. With a limit of 65536 and a unit of 5
    // bytes, 65436 / 5 gives 13087 repeats, or 65435 bytes.
    const qsizetype length = MaxSettingsFileBytes - 100;
    QByteArray value = unit.repeated(length / unit.size());
    QByteArray line = key + '=' + value;
    if (!refused)
        line = key + value + "=1"; // the key is the long text
    QTemporaryDir dir;
    const QString user = Write(dir, u"user.ini"_s, "[General]\n" + line + '\n');
    const SettingsResult result = LoadSettings(ShippedIni(), user);
    // value(0) gives an empty report when there is none, so the checks below fail with a message
    // instead of reading past the list.
    const QString message = refused ? result.error : result.unknown.value(0).message;
    QCOMPARE(result.ok(), !refused);
    QVERIFY2(message.contains(user), qPrintable(message));
    // The file's name, the key, the reason and at most 80 characters of the value.
    QVERIFY2(message.size() < user.size() + 400, qPrintable(message.left(1000)));
    // Bars the control characters below 0x20 and those from 0x7f to 0x9f, which some terminals
    // also obey.
    for (const QChar c : message)
        QVERIFY2(c.unicode() >= 0x20 && (c.unicode() < 0x7f || c.unicode() > 0x9f),
            qPrintable(message.left(1000)));
    // The token pool row is left out by its comma: its unit has no control characters, so there is
    // nothing to escape.
    if (!unit.contains(',') && refused)
        QVERIFY2(message.contains(u"\\x"_s), qPrintable(message)); // escaped, not left out
}

// Draws 1000 numbers twice, with a reset before each run, and expects the same sequence. As the
// sequence is the same in each run of the test, the spread check below can't fail by chance.
void TestSettings::generatorIsDeterministic()
{
    ResetRandom();
    QList<double> first;
    for (int i = 0; i < 1000; ++i) {
        const double r = NextRandom();
        // 1 itself must not occur: multiplied by the size of a list and rounded down, it would
        // give an index one past the end.
        QVERIFY(r >= 0.0 && r < 1.0);
        first << r;
    }
    ResetRandom();
    for (int i = 0; i < 1000; ++i)
        QCOMPARE(NextRandom(), first.at(i));

    // Roughly uniform: each tenth of [0, 1) gets its share of 1000 draws.
    QList<int> buckets(10, 0);
    // A draw of 0.37 goes to bucket 3; since draws stay below 1, the highest bucket is 9.
    for (double r : first)
        ++buckets[int(r * 10)];
    // An even spread would be 100 in each bucket; 61 to 139 is accepted.
    for (int count : buckets)
        QVERIFY2(count > 60 && count < 140, qPrintable(QString::number(count)));
}

void TestSettings::tokenDrawUsesPoolIndex()
{
    const SettingsResult loaded = LoadSettings(ShippedIni(), QString());
    QVERIFY(loaded.ok());
    // DrawToken() takes no pool as an argument, so the settings have to be installed before it is
    // called.
    InstallAppSettings(loaded.settings);

    // Records the numbers first, then resets, so that DrawToken() runs through the same sequence.
    // This holds only while a token uses up exactly one number: a second draw inside it would
    // shift the tokens that follow.
    ResetRandom();
    QList<double> draws;
    for (int i = 0; i < 200; ++i)
        draws << NextRandom();
    ResetRandom();
    bool sawEscaped = false;
    for (double r : draws) {
        const QString token = DrawToken();
        // A draw of 0.5 gives index 27, and the largest draw below 1 gives 53, the last of the 54
        // entries.
        QCOMPARE(token, loaded.settings.tokenPool.at(int(std::floor(r * 54))));
        sawEscaped = sawEscaped || token.contains(u'%');
    }
    // Escaped entries are handed out exactly as stored.
    QVERIFY(sawEscaped);
}

// Runs with a QCoreApplication alone, so these tests need no display.
QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
