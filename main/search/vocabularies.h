#pragma once

#include <QString>
#include <QStringList>

// The fixed entries of the advanced window's filter lists. An entry is a label, a run of
// blanks and a request code in square brackets: the blanks push the code past the visible
// width of the drop-down list, so the code travels with the entry unseen. The blanks are
// counted in columns, a Chinese character taking two.

// Columns a label takes: two for each Chinese (wide) character, one for any other.
int LabelColumns(const QString &label);

// label + blanks up to `columns` + "[" + code + "]".
QString ListEntry(const QString &label, int columns, const QString &code);

QStringList CategoryEntries(); // "所有类目" and the 48 categories
QStringList AreaEntries(); // "所有地区" and the 57 provinces and cities
QStringList CreditEntries(); // "  " and the 20 credit levels, lowest first
QStringList SortEntries(); // the 8 sort orders
// The label of credit level 1 to 20 ("一心" to "五黄冠"), as the credit lists show it.
QString CreditGradeLabel(int level);

// One drop-down list as it stands after the window has loaded.
struct FilterList
{
    QStringList entries;
    int selected = -1; // -1: nothing selected
};

// What the window's lists hold after loading. The window fills them in the order of the
// fields; selecting the page and the sort entry runs their click handling as a user's choice
// would.
struct FilterLists
{
    FilterList category; // CB_Sub: "所有类目" selected
    FilterList page; // CB_page: "1" alone, selected
    FilterList area; // CB_area: "所有地区" selected
    FilterList startCredit; // CB_StartCredit: nothing selected
    FilterList endCredit; // CB_EndCredit: nothing selected
    FilterList sort; // CB_Sort: the credit-level order selected
};

FilterLists InitialFilterLists();
