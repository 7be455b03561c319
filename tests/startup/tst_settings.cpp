#include "settings/settings.h"
#include "settings/tokenpool.h"

#include <QFile>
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
    QByteArrayList lines = ShippedText().split('\n');
    for (QByteArray &line : lines) {
        if (line.startsWith(key + '='))
            line = replacement;
    }
    return lines.join('\n');
}

QByteArrayList ShippedTokens()
{
    for (const QByteArray &line : ShippedText().split('\n')) {
        if (line.startsWith("tokenPool="))
            return line.mid(int(qstrlen("tokenPool="))).split(',');
    }
    return {};
}

QByteArray PoolLine(const QByteArrayList &tokens)
{
    return "tokenPool=" + tokens.join(',');
}

QString Write(const QTemporaryDir &dir, const QString &name, const QByteArray &text)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
        qFatal("cannot write a fixture");
    return path;
}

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
    void userFileTrust_data();
    void userFileTrust();
    void generatorIsDeterministic();
    void tokenDrawUsesPoolIndex();
};

void TestSettings::shippedFileIsValid()
{
    const SettingsResult result = LoadSettings(ShippedIni(), QString());
    QVERIFY2(result.ok(), qPrintable(result.error));
    const Settings &s = result.settings;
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
    QVERIFY(s.browserProgram.isEmpty());
}

void TestSettings::userFileOverridesKeys()
{
    QTemporaryDir dir;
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
    QTest::newRow("53 tokens") << WithLine("tokenPool", PoolLine(tokens.mid(1))) << QByteArray()
                               << u"program.ini"_s << u"tokenPool"_s;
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
    QTest::newRow("base with trailing slash")
        << WithLine("restGatewayBase", "restGatewayBase=http://127.0.0.1:8930/") << QByteArray()
        << u"program.ini"_s << u"restGatewayBase"_s;
    QTest::newRow("base of another scheme")
        << WithLine("badgeImageBase", "badgeImageBase=ftp://pics.example.com") << QByteArray()
        << u"program.ini"_s << u"badgeImageBase"_s;
    QTest::newRow("publisher id of 7 digits")
        << WithLine("publisherId", "publisherId=1234567") << QByteArray() << u"program.ini"_s
        << u"publisherId"_s;
    QTest::newRow("start page not an address")
        << WithLine("mainStartPage", "mainStartPage=start.html") << QByteArray() << u"program.ini"_s
        << u"mainStartPage"_s;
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
    const QString program = programText.isEmpty() ? dir.filePath(u"program.ini"_s)
                                                  : Write(dir, u"program.ini"_s, programText);
    const QString user = userText.isEmpty() ? QString() : Write(dir, u"user.ini"_s, userText);
    const SettingsResult result = LoadSettings(program, user);
    QVERIFY(!result.ok());
    QVERIFY2(result.error.contains(fileName), qPrintable(result.error));
    if (!key.isEmpty())
        QVERIFY2(result.error.contains(u'"' + key + u'"'), qPrintable(result.error));
}

void TestSettings::secretNeverShown()
{
    QTemporaryDir dir;
    const QString wrongSecret = u"94FB6232FAF03586F3CE6571AFA06CDA"_s; // upper case: wrong form
    const QString program = Write(
        dir, u"program.ini"_s, WithLine("appSecret", "appSecret=" + wrongSecret.toLatin1()));
    const SettingsResult result = LoadSettings(program, QString());
    QVERIFY(!result.ok());
    QVERIFY(result.error.contains(u"\"appSecret\""_s));
    QVERIFY(!result.error.contains(wrongSecret, Qt::CaseInsensitive));
}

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
    QCOMPARE(::chmod(QFile::encodeName(user).constData(), mode_t(mode)), 0);
    if (otherOwner) {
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
    QCOMPARE(result.warnings.size(), warned ? 1 : 0);
    if (warned) {
        const QString warning = result.warnings.first();
        QVERIFY2(warning.contains(user) && warning.contains(u"appSecret"_s), qPrintable(warning));
        QVERIFY(!warning.contains(QString::fromLatin1(secret)));
    }
#endif
}

void TestSettings::generatorIsDeterministic()
{
    ResetRandom();
    QList<double> first;
    for (int i = 0; i < 1000; ++i) {
        const double r = NextRandom();
        QVERIFY(r >= 0.0 && r < 1.0);
        first << r;
    }
    ResetRandom();
    for (int i = 0; i < 1000; ++i)
        QCOMPARE(NextRandom(), first.at(i));

    // Roughly uniform: each tenth of [0, 1) gets its share of 1000 draws.
    QList<int> buckets(10, 0);
    for (double r : first)
        ++buckets[int(r * 10)];
    for (int count : buckets)
        QVERIFY2(count > 60 && count < 140, qPrintable(QString::number(count)));
}

void TestSettings::tokenDrawUsesPoolIndex()
{
    const SettingsResult loaded = LoadSettings(ShippedIni(), QString());
    QVERIFY(loaded.ok());
    InstallAppSettings(loaded.settings);

    ResetRandom();
    QList<double> draws;
    for (int i = 0; i < 200; ++i)
        draws << NextRandom();
    ResetRandom();
    bool sawEscaped = false;
    for (double r : draws) {
        const QString token = DrawToken();
        QCOMPARE(token, loaded.settings.tokenPool.at(int(std::floor(r * 54))));
        sawEscaped = sawEscaped || token.contains(u'%');
    }
    // Escaped entries are handed out exactly as stored.
    QVERIFY(sawEscaped);
}

QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
