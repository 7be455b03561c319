#pragma once

#include <QString>
#include <QStringList>

// The total of a search as the windows show it. Totals come from the services as text of any
// length, so they are never converted to a machine integer: the caption keeps the digits as
// they are and the page count only looks at as many digits as the cap needs.

constexpr int ItemsPerPage = 20;
constexpr int MainPageListCap = 100;

// True when the text, blanks around it aside, is a decimal number: digits with at most one
// decimal point ("37", "0", "4.5", ".5"). The empty text is not a number.
bool IsNumberText(const QString &text);

// Whether the goods search fetches again after `attempts` fetches whose last readable total
// is `total`: only while that total is the number 0, and at most four fetches in all.
bool ContinueGoodsSearch(const QString &total, int attempts);

// "找到商品【" + the total's leading digits + "】个".
QString TotalCaption(const QString &total);

// Entries of the page list for a total: one per started page of ItemsPerPage items, at most
// `cap`; none when the total is not a number.
int PageListCount(const QString &total, int cap);

// "1", "2", ... up to count.
QStringList PageListEntries(int count);
