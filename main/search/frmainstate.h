#pragma once

#include <QString>

// The state the main window's handlers share. Texts stay texts; they become numbers
// only where a computation needs one.
struct FrMainState
{
    bool cancelNavigation = false;
    bool isOnline = false;
    QString searchCatId;
    QString searchKeyword;
    QString rowCount;
    QString pageNo;
    QString sortCode;
    QString searchMode;
    QString selectedNodeKey;
    QString savedCatId;

    bool HasSearchCriteria() const { return !searchKeyword.isEmpty() || !searchCatId.isEmpty(); }
};
