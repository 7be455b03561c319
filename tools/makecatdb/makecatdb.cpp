// Build tool: turns data/categories.csv into the category database date.dll.
// Usage: makecatdb <categories.csv> <date.dll>
// The csv (read by ReadCsv) has a header row naming cat_id, cat_name and parent_id, and
// every record as many fields as the header. Rows go in as they stand and in file order:
// the tree shows siblings in that order.

#include "settings/categorycsv.h"

#include <QCoreApplication>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

int Fail(const QString &message)
{
    std::fprintf(stderr, "makecatdb: %s\n", qUtf8Printable(message));
    return 1;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3)
        return Fail(u"usage: makecatdb <categories.csv> <date.dll>"_s);
    const QString csvPath = args.at(1);
    const QString outPath = args.at(2);

    QFile csv(csvPath);
    if (!csv.open(QIODevice::ReadOnly))
        return Fail(u"cannot read %1: %2"_s.arg(csvPath, csv.errorString()));
    CsvRecords read = ReadCsv(QString::fromUtf8(csv.readAll()));
    if (!read.ok())
        return Fail(csvPath + u": "_s + read.error);
    QList<QStringList> &records = read.records;
    if (records.isEmpty())
        return Fail(csvPath + u": no header row"_s);

    const QStringList header = records.takeFirst();
    const int idColumn = int(header.indexOf(u"cat_id"_s));
    const int nameColumn = int(header.indexOf(u"cat_name"_s));
    const int parentColumn = int(header.indexOf(u"parent_id"_s));
    if (idColumn < 0 || nameColumn < 0 || parentColumn < 0)
        return Fail(csvPath + u": the header must name cat_id, cat_name and parent_id"_s);
    for (qsizetype i = 0; i < records.size(); ++i) {
        if (records.at(i).size() != header.size())
            return Fail(u"%1: record %2 has %3 fields, the header %4"_s.arg(csvPath)
                    .arg(i + 2)
                    .arg(records.at(i).size())
                    .arg(header.size()));
    }

    // Written aside and moved into place, so a failed run leaves no half database.
    const QString partPath = outPath + u".part"_s;
    QFile::remove(partPath);
    bool ok = false;
    QString error;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"makecatdb"_s);
        db.setDatabaseName(partPath);
        if (!db.open())
            return Fail(u"cannot create %1: %2"_s.arg(partPath, db.lastError().text()));
        QSqlQuery query(db);
        ok = query.exec(u"create table 类目 (cat_id text, cat_name text, parent_id text)"_s)
            && query.exec(u"create index 类目_parent_id on 类目 (parent_id)"_s) && db.transaction()
            && query.prepare(u"insert into 类目 (cat_id, cat_name, parent_id) values (?, ?, ?)"_s);
        for (qsizetype i = 0; ok && i < records.size(); ++i) {
            const QStringList &record = records.at(i);
            query.addBindValue(record.at(idColumn));
            query.addBindValue(record.at(nameColumn));
            query.addBindValue(record.at(parentColumn));
            ok = query.exec();
        }
        ok = ok && db.commit();
        if (!ok)
            error = query.lastError().text() + u" "_s + db.lastError().text();
        db.close();
    }
    QSqlDatabase::removeDatabase(u"makecatdb"_s);
    if (!ok) {
        QFile::remove(partPath);
        return Fail(u"cannot write %1: %2"_s.arg(partPath, error));
    }
    QFile::remove(outPath);
    if (!QFile::rename(partPath, outPath))
        return Fail(u"cannot move %1 to %2"_s.arg(partPath, outPath));
    std::printf("makecatdb: %lld categories into %s\n", static_cast<long long>(records.size()),
        qUtf8Printable(outPath));
    return 0;
}
