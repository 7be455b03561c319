#pragma once

#include <QList>
#include <QString>

#include <optional>

class MessagePresenter;

// The category tree's store: the SQLite file date.dll in the program folder, table 类目
// (cat_id, cat_name, parent_id, all text), read-only. It is opened for each read and
// closed right after it, so no connection outlives a user action.

struct CategoryRow
{
    QString catId; // leading and trailing blanks removed
    QString catName; // as stored

    friend bool operator==(const CategoryRow &a, const CategoryRow &b)
    {
        return a.catId == b.catId && a.catName == b.catName;
    }
    friend bool operator!=(const CategoryRow &a, const CategoryRow &b) { return !(a == b); }
};

// Tests point the reader at their own folder; an empty folder means the program folder.
void SetCategoryDbFolder(const QString &folder);
QString CategoryDbPath();

// The message shown when the file cannot be opened, with the application's title.
QString CategoryDbMissingMessage();

// Opens the file without creating or changing it. When it is missing, is no SQLite
// database or holds no table 类目, shows CategoryDbMissingMessage and gives false.
bool OpenCategoryDb(MessagePresenter &messages);

// The rows whose parent_id equals parentId, in the file's row order, on the open
// connection; no rows when nothing is open or the query fails.
QList<CategoryRow> QueryCategoryDb(const QString &parentId);

// Drops the cursor and the connection. Always true.
bool CloseCategoryDb();

// The whole cycle: open, query, read, close. Empty when the file could not be opened
// (the message has been shown); an empty list when the category has no children.
std::optional<QList<CategoryRow>> ReadCategories(
    const QString &parentId, MessagePresenter &messages);
