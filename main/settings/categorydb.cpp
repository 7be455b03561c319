#include "settings/categorydb.h"

#include "platform/messagepresenter.h"
#include "requests/module1.h"
#include "settings/settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// The shared handles: the connection (by name) and the cursor of the last query.
struct CategoryDbHandles
{
    QString connection;
    std::unique_ptr<QSqlQuery> cursor;
    quint64 serial = 0;
    QString folder;
};

CategoryDbHandles &Handles()
{
    static CategoryDbHandles handles;
    return handles;
}

} // namespace

void SetCategoryDbFolder(const QString &folder)
{
    Handles().folder = folder;
}

QString CategoryDbPath()
{
    const QString folder
        = Handles().folder.isEmpty() ? QCoreApplication::applicationDirPath() : Handles().folder;
    return QDir(folder).filePath(u"date.dll"_s);
}

QString CategoryDbMissingMessage()
{
    return u"文件丢失或损坏，请到官方网站（"_s + AppSettings().makerSiteAddress
        + u"）下载完整版安装！"_s;
}

bool OpenCategoryDb(MessagePresenter &messages)
{
    CloseCategoryDb();
    CategoryDbHandles &handles = Handles();
    const QString path = CategoryDbPath();
    bool open = false;
    {
        // A unique name per read: nothing of an earlier read can be picked up by mistake.
        handles.connection = u"murrelin-categories-%1"_s.arg(++handles.serial);
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, handles.connection);
        // SQLite would create a missing file; read-only it neither creates nor writes.
        if (db.isValid() && QFileInfo(path).isFile()) {
            db.setDatabaseName(path);
            db.setConnectOptions(u"QSQLITE_OPEN_READONLY"_s);
            if (db.open()) {
                // Opening reads nothing yet: a damaged or foreign file shows only here.
                // An empty file opens as an empty database, so the table must be there.
                QSqlQuery probe(db);
                open
                    = probe.exec(
                          u"select count(*) from sqlite_master where type = 'table' and name = '类目'"_s)
                    && probe.next() && probe.value(0).toInt() == 1;
            }
        }
    }
    if (!open) {
        CloseCategoryDb();
        messages.information(CategoryDbMissingMessage());
    }
    return open;
}

QList<CategoryRow> QueryCategoryDb(const QString &parentId)
{
    QList<CategoryRow> rows;
    CategoryDbHandles &handles = Handles();
    if (handles.connection.isEmpty())
        return rows;
    QSqlDatabase db = QSqlDatabase::database(handles.connection, false);
    if (!db.isOpen())
        return rows;

    handles.cursor = std::make_unique<QSqlQuery>(db);
    QSqlQuery &cursor = *handles.cursor;
    cursor.setForwardOnly(true);
    // The id is bound, never pasted into the text: a quote in it cannot change the query.
    if (!cursor.prepare(u"select * from 类目 where parent_id = ? order by rowid"_s))
        return rows;
    cursor.addBindValue(parentId);
    if (!cursor.exec())
        return rows;
    const int idColumn = cursor.record().indexOf(u"cat_id"_s);
    const int nameColumn = cursor.record().indexOf(u"cat_name"_s);
    if (idColumn < 0 || nameColumn < 0)
        return rows;
    while (cursor.next())
        rows.append(
            { TrimBlanks(cursor.value(idColumn).toString()), cursor.value(nameColumn).toString() });
    return rows;
}

bool CloseCategoryDb()
{
    CategoryDbHandles &handles = Handles();
    handles.cursor.reset();
    if (!handles.connection.isEmpty()) {
        {
            QSqlDatabase db = QSqlDatabase::database(handles.connection, false);
            if (db.isOpen())
                db.close();
        }
        QSqlDatabase::removeDatabase(handles.connection);
        handles.connection.clear();
    }
    return true;
}

std::optional<QList<CategoryRow>> ReadCategories(
    const QString &parentId, MessagePresenter &messages)
{
    if (!OpenCategoryDb(messages))
        return std::nullopt;
    QList<CategoryRow> rows = QueryCategoryDb(parentId);
    CloseCategoryDb();
    return rows;
}
