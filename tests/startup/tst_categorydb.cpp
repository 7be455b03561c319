/*
 * Checks reading the category database against the shipped file, small databases made on the spot
 * and files that cannot be used, then runs the generator program and reads its output back. Each
 * test starts in a fresh folder that init() also sets as the database folder, so a test either
 * puts a date.dll there or points the reader elsewhere. After it, cleanup() demands that no SQL
 * connection is left and deletes the folder. Messages go to a recording presenter, so their
 * number, text and title can be compared.
 */
#include "doubles/recordingmessagepresenter.h"
#include "settings/apptitle.h"
#include "settings/categorydb.h"
#include "settings/settings.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

// QCOMPARE finds this overload through the argument's type and prints both rows when they differ.
// The quotes around the values make leading and trailing blanks visible. QTest frees the returned
// string.
char *toString(const CategoryRow &row)
{
    return QTest::toString(u"{\"%1\", \"%2\"}"_s.arg(row.catId, row.catName));
}

namespace {

using Rows = QList<CategoryRow>;

// One row to insert, stored exactly as given, so blanks around an id reach the table.
struct FixtureRow
{
    QString catId, catName, parentId;
};

// Writes a category database the way the shipped one is laid out.
bool MakeDatabase(const QString &path, const QList<FixtureRow> &rows)
{
    // The first failure sticks: once ok is false, the && keeps later statements from running, and
    // the caller learns of it from the return value.
    bool ok = false;
    {
        // The inner scope ends the lives of db and query before removeDatabase(). Qt warns that
        // the connection is still in use if either of them outlives it.
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"fixture"_s);
        db.setDatabaseName(path);
        ok = db.open();
        QSqlQuery query(db);
        ok = ok && query.exec(u"create table 类目 (cat_id text, cat_name text, parent_id text)"_s)
            && query.exec(u"create index p on 类目 (parent_id)"_s);
        for (const FixtureRow &row : rows) {
            ok = ok && query.prepare(u"insert into 类目 values (?, ?, ?)"_s);
            query.addBindValue(row.catId);
            query.addBindValue(row.catName);
            query.addBindValue(row.parentId);
            ok = ok && query.exec();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(u"fixture"_s);
    return ok;
}

// Gives an empty array when the path cannot be opened, as for a missing file or a folder.
// Comparing the digests before and after then still holds, and an existing empty file differs from
// a missing one because its digest has 32 bytes.
QByteArray FileDigest(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

// The shipped csv's rows below one parent, in file order (its names hold no commas).
Rows CsvChildren(const QString &parentId)
{
    QFile csv(QString::fromUtf8(MURRELIN_SOURCE_DIR "/data/categories.csv"));
    if (!csv.open(QIODevice::ReadOnly))
        return {};
    Rows rows;
    csv.readLine(); // header
    while (!csv.atEnd()) {
        // chopped(1) takes off the line feed, which would otherwise stay on the parent id and
        // spoil the comparison.
        const QStringList fields = QString::fromUtf8(csv.readLine()).chopped(1).split(u',');
        // The id is trimmed and the name is not, which is the form ReadCategories() must return. A
        // line that does not split into three fields is passed over.
        if (fields.size() == 3 && fields.at(2) == parentId)
            rows.append({ fields.at(0).trimmed(), fields.at(1) });
    }
    return rows;
}

} // namespace

class TestCategoryDb : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        Settings settings;
        // A fixed address makes the whole text of the error message predictable in
        // unreadableFile().
        settings.makerSiteAddress = u"http://maker.example/"_s;
        InstallAppSettings(settings);
    }
    void init()
    {
        tempDir = std::make_unique<QTemporaryDir>();
        QVERIFY(tempDir->isValid());
        // The folder is still empty, so until a test writes a date.dll the reader has no database
        // to find.
        SetCategoryDbFolder(tempDir->path());
    }
    // Runs after every data row as well, so a leaked connection is reported at the row that caused
    // it.
    void cleanup()
    {
        // No read leaves a connection behind, whatever it found.
        QCOMPARE(QSqlDatabase::connectionNames(), QStringList());
        tempDir.reset();
    }

    void shippedDatabase_data()
    {
        QTest::addColumn<QString>("parentId");
        QTest::addColumn<int>("count");

        // The fixed counts 49 and 28 keep two empty lists from passing as equal. A count of -1
        // leaves the size unchecked and relies on the comparison with the csv alone.
        QTest::newRow("top level") << u"0"_s << 49;
        QTest::newRow("女装/女士精品") << u"16"_s << 28;
        QTest::newRow("names with trailing blanks") << u"123710001"_s << -1;
        QTest::newRow("no children") << u"126784250"_s << 0;
    }
    void shippedDatabase()
    {
        QFETCH(QString, parentId);
        QFETCH(int, count);
        // Replaces the temporary folder set by init(), which sets a new one before the next test.
        SetCategoryDbFolder(QString::fromUtf8(MURRELIN_BIN_DIR));
        RecordingMessagePresenter messages;

        const std::optional<Rows> rows = ReadCategories(parentId, messages);
        QVERIFY(rows);
        QVERIFY(messages.messages.isEmpty());
        if (count >= 0)
            QCOMPARE(rows->size(), count);
        QCOMPARE(*rows, CsvChildren(parentId));
        if (parentId == u"0"_s) {
            QCOMPARE(rows->first(), (CategoryRow { u"16"_s, u"女装/女士精品"_s }));
            QCOMPARE(rows->last(), (CategoryRow { u"x1"_s, u"更多类目"_s }));
        }
    }

    void idsLoseTheirBlanksNamesKeepThem()
    {
        const QString path = dir().filePath(u"date.dll"_s);
        // Three top-level ids carry blanks after, blanks before and a tab before. Only spaces are
        // stripped, so "16  " becomes "16" and "  30" becomes "30", but "\t7" keeps its tab. Row
        // 99 belongs to parent 16 and must not show up among the top-level rows.
        QVERIFY(MakeDatabase(path,
            { { u"16  "_s, u" 女装 "_s, u"0"_s }, { u"  30"_s, u"男装"_s, u"0"_s },
                { u"\t7"_s, u"制表"_s, u"0"_s }, { u"99"_s, u"子类"_s, u"16"_s } }));
        const QByteArray before = FileDigest(path);
        RecordingMessagePresenter messages;

        const std::optional<Rows> rows = ReadCategories(u"0"_s, messages);
        QVERIFY(rows);
        QCOMPARE(*rows,
            (Rows { { u"16"_s, u" 女装 "_s }, { u"30"_s, u"男装"_s }, { u"\t7"_s, u"制表"_s } }));
        // The trimmed id finds the children stored under the untrimmed parent's plain id.
        QCOMPARE(ReadCategories(rows->first().catId, messages)->size(), 1);
        // Reading must leave the file's bytes alone and put no second file, such as a journal,
        // beside it.
        QCOMPARE(FileDigest(path), before);
        QCOMPARE(QDir(dir().path()).entryList(QDir::Files), QStringList { u"date.dll"_s });
    }

    // The parent id is bound: a quote neither breaks the query nor widens it.
    void parentIdWithQuotes()
    {
        QVERIFY(MakeDatabase(dir().filePath(u"date.dll"_s),
            { { u"1"_s, u"一"_s, u"0"_s }, { u"2"_s, u"二"_s, u"a'b"_s } }));
        RecordingMessagePresenter messages;

        // Pasted into the SQL text, this value would make the condition true for both rows. Bound
        // as a value, it equals no stored parent id, so the result is empty and no message is
        // shown.
        QCOMPARE(*ReadCategories(u"0' or '1'='1"_s, messages), Rows());
        QCOMPARE(*ReadCategories(u"a'b"_s, messages), (Rows { { u"2"_s, u"二"_s } }));
        QVERIFY(messages.messages.isEmpty());
    }

    void unreadableFile_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("folder");

        // The explicit length of 20 is needed because the array starts with a zero byte, at which
        // a plain C string would end. The padding brings it to 2048 bytes.
        QByteArray jet("\x00\x01\x00\x00Standard Jet DB\x00", 20);
        jet += QByteArray(2028, '\x00');
        // A null array means that no file is written, while the empty but non-null array of the
        // next row creates a file of zero bytes.
        QTest::newRow("missing") << QByteArray() << false;
        QTest::newRow("empty file") << ""_ba << false;
        QTest::newRow("Jet database") << jet << false;
        QTest::newRow("garbage") << QByteArray(4096, '\x5A') << false;
        // The literal keeps its zero byte, so the header has its full 16 bytes and the file comes
        // to 4096. It looks like SQLite at first and fails further on.
        QTest::newRow("SQLite header, damaged pages")
            << "SQLite format 3\x00"_ba + QByteArray(4080, '\xFF') << false;
        QTest::newRow("a folder of that name") << QByteArray() << true;
        QTest::newRow("database without the table") << "other"_ba << false;
    }
    void unreadableFile()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, folder);
        const QString path = dir().filePath(u"date.dll"_s);
        if (folder) {
            QVERIFY(QDir(dir().path()).mkdir(u"date.dll"_s));
        } else if (content == "other") {
            QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"other"_s);
            db.setDatabaseName(path);
            QVERIFY(db.open());
            QVERIFY(QSqlQuery(db).exec(u"create table t (x text)"_s));
            db.close();
            // The handle must be let go before the connection is removed, or Qt reports it as
            // still in use.
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(u"other"_s);
        } else if (!content.isNull()) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
        }
        const QByteArray before = FileDigest(path);
        RecordingMessagePresenter messages;

        QVERIFY(!ReadCategories(u"0"_s, messages));
        QVERIFY(!ReadCategories(u"16"_s, messages));

        // Shown at every attempt, with the application's title.
        const QString text
            = u"文件丢失或损坏，请到官方网站（http://maker.example/）下载完整版安装！"_s;
        QCOMPARE(messages.texts(), (QStringList { text, text }));
        QCOMPARE(messages.messages.first().title, ApplicationTitle());
        QCOMPARE(messages.messages.first().icon, MessagePresenter::Icon::None);
        // Nothing was created or changed.
        QCOMPARE(QFile::exists(path), !content.isNull() || folder);
        QCOMPARE(FileDigest(path), before);
        // One entry at most: the file or folder itself, with nothing added next to it.
        QCOMPARE(
            QDir(dir().path()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot).size(),
            QFile::exists(path) ? 1 : 0);
    }

    // The explicit cycle, as a caller that wants to see each step uses it.
    void explicitCycle()
    {
        QVERIFY(MakeDatabase(dir().filePath(u"date.dll"_s), { { u"1"_s, u"一"_s, u"0"_s } }));
        RecordingMessagePresenter messages;

        QVERIFY(QueryCategoryDb(u"0"_s).isEmpty()); // nothing open yet
        QVERIFY(OpenCategoryDb(messages));
        QCOMPARE(QueryCategoryDb(u"0"_s).size(), 1);
        QVERIFY(CloseCategoryDb());
        // After closing, the query gives no rows again instead of repeating its last answer.
        QVERIFY(QueryCategoryDb(u"0"_s).isEmpty());
        QVERIFY(CloseCategoryDb()); // twice is harmless
        QVERIFY(OpenCategoryDb(messages)); // and a new cycle starts cleanly
        QCOMPARE(QueryCategoryDb(u"0"_s).size(), 1);
        // Without this last close, cleanup() would find the connection's name and fail.
        QVERIFY(CloseCategoryDb());
    }

    void generatorKeepsOrderAndQuotedFields()
    {
        const QString csv = dir().filePath(u"in.csv"_s);
        const QString out = dir().filePath(u"out.dll"_s);
        QFile file(csv);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The byte-order mark is a literal of its own because a hex escape takes in every hex
        // digit that follows, and the c of cat_id is one. The ids run 9, 3, 5, so sorted output
        // would be noticed.
        file.write("\xEF\xBB\xBF"
                   "cat_id,cat_name,parent_id\r\n"
                   "9,\"家居, 建材\",0\r\n"
                   "3,\"说\"\"明\"\"\",0\r\n"
                   "5  ,尾空格  ,0\r\n"
                   "\r\n"
                   "1,子,9\r\n");
        // Closing flushes the text to disk before the tool reads it.
        file.close();

        QProcess tool;
        tool.start(QString::fromUtf8(MAKECATDB), { csv, out });
        QVERIFY(tool.waitForFinished());
        QCOMPARE(tool.exitCode(), 0);

        // The tool writes to the name it is given, but the reader looks for date.dll in the
        // folder.
        QVERIFY(QFile::rename(out, dir().filePath(u"date.dll"_s)));
        RecordingMessagePresenter messages;
        QCOMPARE(*ReadCategories(u"0"_s, messages),
            (Rows { { u"9"_s, u"家居, 建材"_s }, { u"3"_s, u"说\"明\""_s },
                { u"5"_s, u"尾空格  "_s } }));
        QCOMPARE(*ReadCategories(u"9"_s, messages), (Rows { { u"1"_s, u"子"_s } }));
    }

    void generatorRejectsBrokenCsv_data()
    {
        QTest::addColumn<QByteArray>("content");
        // Each input breaks one rule: a row with two fields under a header of three, a quote that
        // runs to the end of the text, and a first line that holds data instead of the column
        // names.
        QTest::newRow("field missing") << "cat_id,cat_name,parent_id\n1,a\n"_ba;
        QTest::newRow("open quote") << "cat_id,cat_name,parent_id\n1,\"a,0\n"_ba;
        QTest::newRow("no header") << "1,a,0\n"_ba;
    }
    void generatorRejectsBrokenCsv()
    {
        QFETCH(QByteArray, content);
        const QString csv = dir().filePath(u"in.csv"_s);
        const QString out = dir().filePath(u"out.dll"_s);
        QFile file(csv);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
        file.close();

        QProcess tool;
        tool.start(QString::fromUtf8(MAKECATDB), { csv, out });
        QVERIFY(tool.waitForFinished());
        // The tool must report failure by its exit code and leave neither the output nor a .part
        // file of that name, so a broken csv cannot pass for a finished database.
        QVERIFY(tool.exitCode() != 0);
        QVERIFY(!QFile::exists(out));
        QVERIFY(!QFile::exists(out + u".part"_s));
    }

private:
    std::unique_ptr<QTemporaryDir> tempDir;
    QTemporaryDir &dir() { return *tempDir; }
};

// The tests need an application object for processes and SQL drivers, but no windows.
QTEST_GUILESS_MAIN(TestCategoryDb)
#include "tst_categorydb.moc"
