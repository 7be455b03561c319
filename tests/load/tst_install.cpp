// `cmake --install` and the Debian package, checked against the build they come from.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Relative to the install prefix; the same layout appears below usr in the Debian package.
const QString programDir = u"lib/murrelin"_s;
const QStringList programs
    = { u"launcher"_s, u"main"_s, u"murrelin-check"_s, u"murrelin-session"_s, u"sandbox"_s };

// The outcome of one finished or abandoned run. The exit code means something only when ended is
// true.
struct Finished
{
    bool ended = false;
    int code = -1;
    QByteArray output;
    QByteArray errors;
};

// Runs a program to its end and blocks meanwhile, by default for up to five minutes.
Finished Run(const QString &program, const QStringList &arguments, int timeoutMs = 300000)
{
    QProcess process;
    process.start(program, arguments);
    Finished result;
    // False when the program could not be started, crashed or ran out of time. A process still
    // running at that point is killed when the local QProcess is destroyed.
    result.ended
        = process.waitForFinished(timeoutMs) && process.exitStatus() == QProcess::NormalExit;
    result.code = process.exitCode();
    result.output = process.readAllStandardOutput();
    result.errors = process.readAllStandardError();
    return result;
}

// A missing file and an empty one both give an empty result, so a test that compares two files has
// to make sure that the expected one holds something.
QByteArray Read(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Installs the build into prefix; empty on success, else what went wrong.
QString Install(const QString &prefix)
{
    // The prefix on the command line replaces the one the build was configured with, so one build
    // can be installed into several folders.
    const Finished run = Run(QStringLiteral(MURRELIN_CMAKE),
        { u"--install"_s, QStringLiteral(MURRELIN_BUILD_DIR), u"--prefix"_s, prefix });
    if (run.ended && run.code == 0)
        return QString();
    return QString::fromLocal8Bit(run.output + run.errors);
}

// Key to value, one pair to a line, as in a desktop entry ("=") or dpkg's fields (": ").
// Values stay as written, escapes included.
QMap<QString, QString> Fields(const QByteArray &text, const QString &separator = u"="_s)
{
    QMap<QString, QString> fields;
    for (const QString &line : QString::fromUtf8(text).split(u'\n')) {
        // The first separator divides the line, so a value may contain more of them. A line
        // without one, or one that begins with it, such as a blank line or a group heading, is
        // left out. When a key occurs twice, the later value stays.
        const qsizetype at = line.indexOf(separator);
        if (at > 0)
            fields.insert(line.left(at), line.mid(at + separator.size()));
    }
    return fields;
}

// The program an Exec value starts, read as strictly as the desktop entry rules ask:
// the key file's escapes undone, then the argument's quoting, then the doubled "%".
// Empty when the value breaks a rule.
QString ExecProgram(const QString &exec)
{
    // Works in three passes, each on the result of the one before, in the reverse order of the
    // escaping. A folder a$b 100% is written in quotes as a\\$b 100%%. The first pass turns the
    // double backslash into one, giving a\$b 100%%; the second drops the quotes and the backslash,
    // giving a$b 100%%; the third leaves a$b 100%.
    QString value;
    for (qsizetype i = 0; i < exec.size(); ++i) {
        // The index moves on to the character after the backslash, so an escaped backslash does
        // not start another escape. A backslash at the very end has no partner and is kept.
        if (exec.at(i) == u'\\' && i + 1 < exec.size()) {
            const QChar next = exec.at(++i);
            value += next == u's' ? QChar(u' ') : next;
        } else {
            value += exec.at(i);
        }
    }
    QString quoted;
    // Without quotes the program ends at the first blank; what follows would be arguments.
    if (!value.startsWith(u'"')) {
        quoted = value.section(u' ', 0, 0);
    } else {
        // Starts behind the opening quote and runs to the first quote that is not escaped. A bare
        // backtick or dollar sign inside the quotes breaks the rules.
        qsizetype i = 1;
        for (; i < value.size() && value.at(i) != u'"'; ++i) {
            const QChar c = value.at(i);
            if (c == u'`' || c == u'$')
                return QString();
            if (c == u'\\') {
                // Steps onto the escaped character here, so the loop's own test does not see it
                // and an escaped quote does not end the argument. Just the quote, backtick, dollar
                // sign and backslash may follow a backslash.
                if (++i == value.size() || !u"\"`$\\"_s.contains(value.at(i)))
                    return QString();
            }
            quoted += value.at(i);
        }
        // The loop ran to the end without meeting a closing quote.
        if (i == value.size())
            return QString();
    }
    QString program;
    for (qsizetype i = 0; i < quoted.size(); ++i) {
        // The second percent sign is consumed within the condition, so 100%% becomes 100%. A
        // single one, at the end or before another character as in %u, makes the value invalid
        // here.
        if (quoted.at(i) == u'%' && (++i == quoted.size() || quoted.at(i) != u'%'))
            return QString(); // a field code
        program += quoted.at(i);
    }
    return program;
}

} // namespace

// Most tests look at one install that initTestCase() makes in m_root, and reach it through
// m_prefix and m_folder. The test that replaces an installed program makes an install of its own,
// so the shared one keeps its real main. The package tests share a package that debianPackage()
// builds when first asked; its unpacked files are in m_tree.
class TestInstall : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before the other tests and runs none of them if it fails, so they can
    // take the install for granted.
    void initTestCase()
    {
        QVERIFY(m_root.isValid());
        // Blanks and the characters a desktop entry must escape.
        m_prefix = m_root.filePath(u"install $HOME 100%"_s);
        const QString problem = Install(m_prefix);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        m_folder = QDir(m_prefix).filePath(programDir);
    }

    void programFolderHoldsTheProgramsAndTheirFiles()
    {
        // Hidden entries and folders are listed as well, so a stray file in the program folder
        // fails the test just as a missing one does.
        QStringList entries
            = QDir(m_folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
        // The lists are compared position by position, so the expected names below have to stay in
        // sorted order.
        entries.sort();
        const QStringList expected = { u"categories.csv"_s, u"date.dll"_s, u"launcher"_s, u"main"_s,
            u"murrelin-check"_s, u"murrelin-session"_s, u"murrelin.ini"_s, u"sandbox"_s };
        QCOMPARE(entries, expected);
        for (const QString &program : programs)
            QVERIFY2(
                QFileInfo(QDir(m_folder).filePath(program)).isExecutable(), qPrintable(program));
    }

    void shippedFilesAreInstalledUnchanged_data()
    {
        QTest::addColumn<QString>("installed");
        QTest::addColumn<QString>("source");
        const QString data = QStringLiteral(MURRELIN_SOURCE_DIR "/data/");
        QTest::newRow("settings") << programDir + u"/murrelin.ini"_s << data + u"murrelin.ini"_s;
        QTest::newRow("category table")
            << programDir + u"/categories.csv"_s << data + u"categories.csv"_s;
        // The database is compared with the copy in the build's program folder, while the other
        // rows take their source from the data folder.
        QTest::newRow("category database")
            << programDir + u"/date.dll"_s << QStringLiteral(MURRELIN_BIN_DIR "/date.dll");
        QTest::newRow("icon") << u"share/icons/hicolor/128x128/apps/murrelin.png"_s
                              << data + u"murrelin.png"_s;
        QTest::newRow("copyright") << u"share/doc/murrelin/copyright"_s << data + u"copyright"_s;
    }
    void shippedFilesAreInstalledUnchanged()
    {
        QFETCH(QString, installed);
        QFETCH(QString, source);
        const QByteArray expected = Read(source);
        // Read() gives nothing for a missing file, so without this check two missing files would
        // count as equal.
        QVERIFY(!expected.isEmpty());
        QVERIFY(Read(QDir(m_prefix).filePath(installed)) == expected);
    }

    void compressedFilesAreTheirSources_data()
    {
        QTest::addColumn<QString>("installed");
        QTest::addColumn<QString>("source");
        QTest::newRow("changelog") << u"share/doc/murrelin/changelog.gz"_s
                                   << QStringLiteral(MURRELIN_SOURCE_DIR "/data/changelog");
    }
    void compressedFilesAreTheirSources()
    {
        QFETCH(QString, installed);
        QFETCH(QString, source);
        const QString gzip = QStandardPaths::findExecutable(u"gzip"_s);
        QVERIFY(!gzip.isEmpty());
        // Unpacks to standard output and leaves the installed file alone. The texts are compared
        // because the compressed bytes depend on more than the content, such as the compression
        // level.
        const Finished run = Run(gzip, { u"-dc"_s, QDir(m_prefix).filePath(installed) });
        QVERIFY(run.ended && run.code == 0);
        QCOMPARE(run.output, Read(source));
    }

    // The manual pages name the program folder where it was installed, whatever characters
    // that path holds, and man reads them without a warning.
    void manualPageNamesTheInstalledFolder_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QStringList>("files");
        // Files the page has to mention, given by name; the test puts the installed folder's path
        // in front.
        QTest::newRow("murrelin") << u"murrelin"_s
                                  << QStringList { u"murrelin-session"_s, u"murrelin.ini"_s,
                                         u"sandbox"_s, u"murrelin-check"_s };
        QTest::newRow("murrelin-check") << u"murrelin-check"_s << QStringList { u"murrelin.ini"_s };
    }
    void manualPageNamesTheInstalledFolder()
    {
        QFETCH(QString, page);
        QFETCH(QStringList, files);
        const QString man = QStandardPaths::findExecutable(u"man"_s);
        if (man.isEmpty())
            QSKIP("no man on this machine");
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // A very wide page keeps the long temporary paths on one line. Were they wrapped, the
        // search for the whole path would miss them.
        environment.insert(u"MANWIDTH"_s, u"400"_s);
        // Replaces an inherited setting that would make man keep its bold and underline codes,
        // which could split the paths in the text.
        environment.insert(u"MAN_KEEP_FORMATTING"_s, QString());
        process.setProcessEnvironment(environment);
        // The option -l reads the given file instead of looking up a page by name, and --warnings
        // has the formatter report its complaints, which then arrive on standard error.
        process.start(man,
            { u"--warnings"_s, u"-E"_s, u"UTF-8"_s, u"-l"_s,
                QDir(m_prefix).filePath(u"share/man/man1/"_s + page + u".1.gz"_s) });
        QVERIFY(process.waitForFinished(60000));
        QCOMPARE(process.exitCode(), 0);
        const QByteArray errors = process.readAllStandardError();
        // A formatting complaint does not have to change the exit code, so any text on standard
        // error counts as a failure.
        QVERIFY2(errors.isEmpty(), errors.constData());
        const QString text = QString::fromUtf8(process.readAllStandardOutput());
        for (const QString &file : files)
            QVERIFY2(text.contains(QDir(m_folder).filePath(file)), qPrintable(file));
    }

    void desktopEntryStartsTheSessionStarter()
    {
        const QMap<QString, QString> entry
            = Fields(Read(QDir(m_prefix).filePath(u"share/applications/murrelin.desktop"_s)));
        QCOMPARE(entry.value(u"Type"_s), u"Application"_s);
        QCOMPARE(entry.value(u"Name"_s), u"Murrelin"_s);
        QVERIFY(!entry.value(u"Name[zh_CN]"_s).isEmpty());
        // A theme name, without folder or ending; it fits the murrelin.png that is installed into
        // the hicolor icon theme.
        QCOMPARE(entry.value(u"Icon"_s), u"murrelin"_s);
        QVERIFY(entry.value(u"Categories"_s).endsWith(u';'));
        // The prefix holds blanks, a dollar sign and a percent sign, so the path matches only if
        // the entry escaped them all as the desktop rules ask.
        QCOMPARE(
            ExecProgram(entry.value(u"Exec"_s)), QDir(m_folder).filePath(u"murrelin-session"_s));
    }

    void commandsOnSearchPathAreInTheProgramFolder_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("program");
        // The names differ here: the command murrelin leads to the session starter, while
        // murrelin-check leads to the program of the same name.
        QTest::newRow("murrelin") << u"murrelin"_s << u"murrelin-session"_s;
        QTest::newRow("murrelin-check") << u"murrelin-check"_s << u"murrelin-check"_s;
    }
    void commandsOnSearchPathAreInTheProgramFolder()
    {
        QFETCH(QString, command);
        QFETCH(QString, program);
        const QFileInfo link(QDir(m_prefix).filePath(u"bin/"_s + command));
        QVERIFY(link.isSymLink());
        // Both sides are resolved in full, so it makes no difference if the temporary folder is
        // itself reached through a link.
        QCOMPARE(link.canonicalFilePath(),
            QFileInfo(QDir(m_folder).filePath(program)).canonicalFilePath());
    }

    void installedProgramsCarryNoRunPath()
    {
        const QString readelf = QStandardPaths::findExecutable(u"readelf"_s);
        if (readelf.isEmpty())
            QSKIP("no readelf on this machine");
        // Qt comes from the system: a run path could only point at the build tree or let
        // a stray library beside the programs replace Qt's.
        for (const QString &program : programs) {
            // Lists the dynamic section, where a run path shows up under one of two tags, the
            // older RPATH or the newer RUNPATH. Neither may be there.
            const Finished run = Run(readelf, { u"-d"_s, QDir(m_folder).filePath(program) });
            QVERIFY(run.ended && run.code == 0);
            QVERIFY2(!run.output.contains("(RPATH)") && !run.output.contains("(RUNPATH)"),
                qPrintable(program));
        }
    }

    // Started through bin/murrelin, the session starter finds the launcher, and the launcher
    // main, in the program folder; the starter waits for main.
    void commandStartsMainFromTheProgramFolder()
    {
        QTemporaryDir root;
        QVERIFY(root.isValid());
        const QString prefix = root.filePath(u"prefix"_s);
        // A separate install, because the real main is about to be replaced by a script.
        const QString problem = Install(prefix);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        const QString mainPath = QDir(prefix).filePath(programDir + u"/main"_s);
        const QString record = root.filePath(u"main-started"_s);
        QVERIFY(QFile::remove(mainPath));
        {
            // The inner block closes the script before anything starts it: Linux refuses to
            // execute a file that is still open for writing.
            QFile standIn(mainPath);
            QVERIFY(standIn.open(QIODevice::WriteOnly));
            // The script writes down the path it was started by, which shows afterwards which main
            // the launcher chose.
            standIn.write("#!/bin/sh\necho \"$0\" > '" + QFile::encodeName(record) + "'\n");
        }
        // A file created through QFile has no execute permission, and without it the launcher
        // could not start the script.
        QVERIFY(QFile::setPermissions(
            mainPath, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

        // Settings that name another host: the starter brings up no sandbox for this.
        const QString config = root.filePath(u"config"_s);
        QVERIFY(QDir().mkpath(config + u"/murrelin"_s));
        {
            QFile user(config + u"/murrelin/murrelin.ini"_s);
            QVERIFY(user.open(QIODevice::WriteOnly));
            // The installed settings serve as the base, so just the host changes. The replacement
            // address belongs to a range reserved for documentation, where no real service
            // answers.
            user.write(Read(QDir(prefix).filePath(programDir + u"/murrelin.ini"_s))
                    .replace("http://127.0.0.1:8930", "http://192.0.2.1:8930"));
        }

        QProcess session;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
        environment.insert(u"XDG_CONFIG_HOME"_s, config);
        session.setProcessEnvironment(environment);
        session.start(QDir(prefix).filePath(u"bin/murrelin"_s), {});
        QVERIFY(session.waitForFinished(30000));
        QCOMPARE(session.exitCode(), 0);
        // The shell's echo adds the newline. Comparing the full path rules out a main found in
        // some other folder.
        QCOMPARE(Read(record), QFile::encodeName(mainPath) + '\n');
    }

    void installedMainShowsItsWindowAgainstInstalledSandbox()
    {
        QProcess sandbox;
        // Port 0 means a port of the system's choice, so the test has to learn the address from
        // the sandbox's greeting. The verbose option matters too: the requests are read from its
        // standard error further down.
        sandbox.start(
            QDir(m_folder).filePath(u"sandbox"_s), { u"--port"_s, u"0"_s, u"--verbose"_s });
        QByteArray greeting;
        // A greeting may arrive in pieces, so reading goes on until a line is complete. The loop
        // also ends when nothing comes for 20 seconds or the sandbox exits; the check of the
        // address then fails and shows what was read.
        while (!greeting.contains('\n') && sandbox.waitForReadyRead(20000))
            greeting += sandbox.readAllStandardOutput();
        // The first line names the address; the admin secret's lines follow it.
        const QByteArray first = greeting.left(greeting.indexOf('\n'));
        // Takes the part from the address to the end of the line. If the line holds no address,
        // mid() returns it whole and the next check rejects it.
        const QByteArray base = first.mid(first.indexOf("http://")).trimmed();
        QVERIFY2(base.startsWith("http://127.0.0.1:"), greeting.constData());

        // The user's settings override the program folder's, whose addresses name the
        // sandbox's usual port.
        QTemporaryDir home;
        QVERIFY(home.isValid());
        QVERIFY(QDir(home.path()).mkpath(u"config/murrelin"_s));
        {
            QByteArray settings = Read(QDir(m_folder).filePath(u"murrelin.ini"_s));
            // Without this check, settings with another address would pass through the replacement
            // unchanged, and main would call a sandbox that is not the one started here.
            QVERIFY(settings.contains("http://127.0.0.1:8930"));
            settings.replace("http://127.0.0.1:8930", base);
            // The file is closed at the end of this block, so its content is on disk before main
            // reads it.
            QFile file(home.filePath(u"config/murrelin/murrelin.ini"_s));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(settings);
        }

        QProcess program;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Settings, cache and stored data all go into the temporary folder, so the run neither
        // reads nor changes those of the user.
        environment.insert(u"XDG_CONFIG_HOME"_s, home.filePath(u"config"_s));
        environment.insert(u"XDG_CACHE_HOME"_s, home.filePath(u"cache"_s));
        environment.insert(u"XDG_DATA_HOME"_s, home.filePath(u"data"_s));
        environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
        // This concerns Chromium's own process isolation, which does not work as root or in some
        // containers; it has nothing to do with the sandbox program started above.
        environment.insert(u"QTWEBENGINE_DISABLE_SANDBOX"_s, u"1"_s);
        environment.insert(u"QTWEBENGINE_CHROMIUM_FLAGS"_s, u"--disable-gpu --no-sandbox"_s);
        program.setProcessEnvironment(environment);
        program.start(QDir(m_folder).filePath(u"main"_s), {});
        QVERIFY(program.waitForStarted());

        // The main window's load sends its browser to the start page.
        QByteArray requests;
        // Every read empties the buffer, so the pieces are added up; a path that arrives in two
        // halves is still found.
        QTRY_VERIFY_WITH_TIMEOUT(
            (requests += sandbox.readAllStandardError()).contains("/start/main.html"), 90000);
        QCOMPARE(program.state(), QProcess::Running);

        // The program ends before the sandbox it talks to. Should a check above fail, both local
        // QProcess objects kill their processes when the test returns.
        program.terminate();
        if (!program.waitForFinished(20000))
            program.kill();
        sandbox.terminate();
        QVERIFY(sandbox.waitForFinished(20000));
    }

    void debianPackageHoldsTheInstallAndNamesItsDependencies()
    {
        const QString dpkgDeb = QStandardPaths::findExecutable(u"dpkg-deb"_s);
        if (dpkgDeb.isEmpty())
            QSKIP("no dpkg-deb on this machine");
        // Has to come before any use of m_tree, which is filled by this call.
        const QString package = debianPackage();
        QVERIFY(!package.isEmpty());

        const Finished fields = Run(dpkgDeb, { u"-f"_s, package, u"Package"_s, u"Depends"_s });
        QVERIFY(fields.ended && fields.code == 0);
        const QMap<QString, QString> control = Fields(fields.output, u": "_s);
        QCOMPARE(control.value(u"Package"_s), u"murrelin"_s);
        QStringList depends;
        // Cuts off the version condition: "name (>= 1)" becomes "name". An entry that offers
        // alternatives without versions, such as the pair of fonts, stays one string and is
        // compared as such.
        for (const QString &entry : control.value(u"Depends"_s).split(u", "_s))
            depends.append(entry.section(u" ("_s, 0, 0));
        // xdg-utils: every link opens through xdg-open, which no library scan finds.
        const QStringList needed = { u"libqt6core6"_s, u"libqt6gui6"_s, u"libqt6widgets6"_s,
            u"libqt6network6"_s, u"libqt6sql6"_s, u"libqt6sql6-sqlite"_s,
            u"libqt6webenginewidgets6"_s, u"libqt6webenginecore6-bin"_s,
            u"fonts-wqy-zenhei | fonts-noto-cjk"_s, u"xdg-utils"_s };
        for (QString name : needed) {
            // Debian 13 renamed the libraries its 64-bit time move touched (libqt6core6t64);
            // the name dpkg-shlibdeps gives is the one installed here.
            const Finished installed
                = Run(u"dpkg-query"_s, { u"-W"_s, u"-f=${Status}"_s, name + u"t64"_s });
            // The renamed package counts only when it is fully installed here. For an unknown name
            // the query prints no such status, and the plain name is kept.
            if (installed.ended && installed.output.contains("install ok installed"))
                name += u"t64"_s;
            QVERIFY2(depends.contains(name), qPrintable(name + u" in "_s + depends.join(u", "_s)));
        }

        QStringList files;
        // The System filter also lists links whose target does not exist, so a broken command link
        // shows up in the comparison. Folders themselves are not listed.
        QDirIterator it(
            m_tree, QDir::Files | QDir::System | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            files.append(QDir(m_tree).relativeFilePath(it.next()));
        files.sort();
        // In sorted order, like the list it is compared with; the AppStream file comes last
        // because metainfo sorts after man.
        const QStringList expected = { u"usr/bin/murrelin"_s, u"usr/bin/murrelin-check"_s,
            u"usr/lib/murrelin/categories.csv"_s, u"usr/lib/murrelin/date.dll"_s,
            u"usr/lib/murrelin/launcher"_s, u"usr/lib/murrelin/main"_s,
            u"usr/lib/murrelin/murrelin-check"_s, u"usr/lib/murrelin/murrelin-session"_s,
            u"usr/lib/murrelin/murrelin.ini"_s, u"usr/lib/murrelin/sandbox"_s,
            u"usr/share/applications/murrelin.desktop"_s, u"usr/share/doc/murrelin/changelog.gz"_s,
            u"usr/share/doc/murrelin/copyright"_s,
            u"usr/share/icons/hicolor/128x128/apps/murrelin.png"_s,
            u"usr/share/man/man1/murrelin-check.1.gz"_s, u"usr/share/man/man1/murrelin.1.gz"_s,
            u"usr/share/metainfo/"_s + metainfoName() };
        // With no valid AppStream file the name is empty, and the last expected entry would be a
        // bare folder.
        QVERIFY(!metainfoName().isEmpty());
        QCOMPARE(files, expected);
        // The package's own prefix, not the folder it was staged in; a relative link.
        const QMap<QString, QString> entry
            = Fields(Read(QDir(m_tree).filePath(u"usr/share/applications/murrelin.desktop"_s)));
        // This path holds no characters that need escaping, so the value can be compared as
        // written.
        QCOMPARE(entry.value(u"Exec"_s), u"\"/usr/lib/murrelin/murrelin-session\""_s);
        // Qt resolves a relative target from the link's own folder, so it ends up inside the
        // unpacked tree. An absolute link would point to the machine's own /usr and fail.
        QCOMPARE(QFileInfo(QDir(m_tree).filePath(u"usr/bin/murrelin"_s)).symLinkTarget(),
            QDir(m_tree).filePath(u"usr/lib/murrelin/murrelin-session"_s));
        QCOMPARE(QFileInfo(QDir(m_tree).filePath(u"usr/bin/murrelin-check"_s)).symLinkTarget(),
            QDir(m_tree).filePath(u"usr/lib/murrelin/murrelin-check"_s));
    }

    // A browser for xdg-open to hand the links to, named as Debian names a virtual package:
    // real browsers first, then www-browser, which any browser satisfies. Where apt knows
    // the packages, each real one is a www-browser of this distribution.
    void debianPackageRecommendsABrowser()
    {
        const QString dpkgDeb = QStandardPaths::findExecutable(u"dpkg-deb"_s);
        if (dpkgDeb.isEmpty())
            QSKIP("no dpkg-deb on this machine");
        const QString package = debianPackage();
        QVERIFY(!package.isEmpty());
        // Two fields, so that dpkg-deb names each (one alone comes bare).
        const Finished fields = Run(dpkgDeb, { u"-f"_s, package, u"Package"_s, u"Recommends"_s });
        QVERIFY(fields.ended && fields.code == 0);
        const QString recommends = Fields(fields.output, u": "_s).value(u"Recommends"_s);
        // A comma would begin a second recommendation; one group of alternatives, divided by bars,
        // is expected.
        QVERIFY2(!recommends.contains(u", "_s), qPrintable(recommends));
        QStringList browsers = recommends.split(u" | "_s);
        // At least one real browser and the virtual package.
        QVERIFY2(browsers.size() >= 2, qPrintable(recommends));
        // Takes the virtual package off the list, so that the loop at the end checks the real
        // browsers alone.
        QCOMPARE(browsers.takeLast(), u"www-browser"_s);

        const QString aptCache = QStandardPaths::findExecutable(u"apt-cache"_s);
        if (aptCache.isEmpty())
            QSKIP("no apt-cache on this machine");
        const Finished showpkg = Run(aptCache, { u"showpkg"_s, u"www-browser"_s });
        // The exit code is not checked, as a machine without package lists is no failure; it leads
        // to the skip below.
        QVERIFY(showpkg.ended);
        // "Reverse Provides:" then one "name version (= )" line per provider.
        const QString listing = QString::fromUtf8(showpkg.output);
        const qsizetype at = listing.indexOf(u"Reverse Provides:"_s);
        QStringList providers;
        if (at >= 0) {
            // The first line of this part is the heading itself and is passed over. From a line
            // such as "name 1.0 (= )" the name before the first blank is kept.
            for (const QString &line : listing.mid(at).split(u'\n').mid(1))
                providers.append(line.section(u' ', 0, 0));
        }
        // Blank lines left empty names behind, which would make the list look filled when apt
        // knows no provider.
        providers.removeAll(QString());
        if (providers.isEmpty())
            QSKIP("apt knows no www-browser here (no package lists)");
        for (const QString &browser : std::as_const(browsers))
            QVERIFY2(providers.contains(browser), qPrintable(browser + u" is no www-browser"_s));
    }

    // The changelog's latest entry is the package's version, as dpkg and lintian expect.
    void changelogNamesThePackagesVersion()
    {
        const QByteArray changelog = Read(QStringLiteral(MURRELIN_SOURCE_DIR "/data/changelog"));
        // The compiler joins the three literals: for version 1.2 the file has to begin with
        // "murrelin (1.2) ". The closing bracket keeps 1.2 from matching 1.20.
        QVERIFY(changelog.startsWith("murrelin (" MURRELIN_VERSION ") "));
    }

    void lintianFindsNoFault()
    {
        const QString lintian = QStandardPaths::findExecutable(u"lintian"_s);
        if (lintian.isEmpty())
            QSKIP("no lintian on this machine (tools/install-deps installs it)");
        const QString package = debianPackage();
        QVERIFY(!package.isEmpty());
        // Informational tags too, so that a new finding shows in the failure.
        const Finished run = Run(lintian, { u"--info"_s, u"--display-info"_s, package });
        // The exit code is judged last, so that a failure shows the findings first.
        QVERIFY2(run.ended, run.errors.constData());
        QStringList findings;
        for (const QByteArray &line : run.output.split('\n')) {
            // Errors and warnings count as findings; informational tags and explanations do not.
            if (line.startsWith("E: ") || line.startsWith("W: "))
                findings.append(QString::fromUtf8(line));
        }
        QVERIFY2(findings.isEmpty(), qPrintable(findings.join(u'\n')));
        // Catches a run that ended badly without printing an error or warning line.
        QVERIFY2(run.code == 0, (run.output + run.errors).constData());
    }

    void packagedDataPassesItsValidator_data()
    {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("file");
        QTest::newRow("desktop entry") << u"desktop-file-validate"_s << QStringList()
                                       << u"usr/share/applications/murrelin.desktop"_s;
        // The closing slash marks a folder. The file's name is added in the test, since it is
        // known only after the package has been unpacked. The option --no-net keeps the validator
        // from fetching the links in the file.
        QTest::newRow("AppStream data")
            << u"appstreamcli"_s << QStringList { u"validate"_s, u"--no-net"_s, u"--pedantic"_s }
            << u"usr/share/metainfo/"_s;
    }
    void packagedDataPassesItsValidator()
    {
        QFETCH(QString, tool);
        QFETCH(QStringList, arguments);
        QFETCH(QString, file);
        const QString program = QStandardPaths::findExecutable(tool);
        if (program.isEmpty())
            QSKIP("validator missing on this machine (tools/install-deps installs it)");
        // Builds and unpacks the package if no earlier test did, so this test can also be run
        // alone; metainfoName() needs the unpacked tree.
        QVERIFY(!debianPackage().isEmpty());
        if (file.endsWith(u'/'))
            file += metainfoName();
        QVERIFY(QFileInfo(QDir(m_tree).filePath(file)).isFile());
        // The file goes last, after the tool's options. The list is this row's own copy, so other
        // rows are not affected.
        const Finished run = Run(program, arguments << QDir(m_tree).filePath(file));
        QVERIFY2(run.ended && run.code == 0, (run.output + run.errors).constData());
        // desktop-file-validate passes hints and warnings with exit code 0.
        QVERIFY2(
            run.errors.isEmpty() && !run.output.contains("warning") && !run.output.contains("hint"),
            (run.output + run.errors).constData());
    }

private:
    // The one AppStream file in the unpacked package, named after the id it holds; empty when
    // there is none, or more than one.
    QString metainfoName() const
    {
        // Looks into m_tree, so debianPackage() must have succeeded before.
        const QStringList found = QDir(m_tree + u"/usr/share/metainfo"_s)
                                      .entryList({ u"*.metainfo.xml"_s }, QDir::Files);
        if (found.size() != 1)
            return QString();
        const QString name = found.constFirst();
        // The name without its ending has to be the id: a file called a.b.metainfo.xml must hold
        // a.b as its id element.
        const QByteArray id = name.chopped(qsizetype(qstrlen(".metainfo.xml"))).toUtf8();
        const QByteArray text = Read(m_tree + u"/usr/share/metainfo/"_s + name);
        return text.contains("<id>" + id + "</id>") ? name : QString();
    }

    // The Debian package, built on first use and unpacked into m_tree; empty on failure.
    QString debianPackage()
    {
        // Set after the last step has succeeded, so later callers get the finished package at
        // once, while a failed attempt is made again by the next caller.
        if (!m_package.isEmpty())
            return m_package;
        const QString out = m_root.filePath(u"package"_s);
        // Packs from the build's own CPack configuration, but puts the result into the temporary
        // folder.
        const Finished cpack = Run(QStringLiteral(MURRELIN_CPACK),
            { u"-G"_s, u"DEB"_s, u"--config"_s,
                QStringLiteral(MURRELIN_BUILD_DIR "/CPackConfig.cmake"), u"-B"_s, out });
        if (!cpack.ended || cpack.code != 0) {
            qWarning("cpack: %s", (cpack.output + cpack.errors).constData());
            return QString();
        }
        const QStringList packages = QDir(out).entryList({ u"*.deb"_s }, QDir::Files);
        // One package is expected; with none or several it would be unclear which one to test.
        if (packages.size() != 1)
            return QString();
        const QString package = QDir(out).filePath(packages.constFirst());
        m_tree = m_root.filePath(u"tree"_s);
        const Finished unpack = Run(u"dpkg-deb"_s, { u"-x"_s, package, m_tree });
        if (!unpack.ended || unpack.code != 0)
            return QString();
        // The path is stored after unpacking, so a stored path means that m_tree is filled as
        // well.
        m_package = package;
        return m_package;
    }

    // Holds the install, the package and the unpacked tree, and removes them all when the test
    // object is destroyed.
    QTemporaryDir m_root;
    QString m_prefix;
    QString m_folder;
    QString m_package;
    QString m_tree;
};

// No graphical application is created in this process; the programs with windows run as children
// on the offscreen platform.
QTEST_GUILESS_MAIN(TestInstall)
#include "tst_install.moc"
