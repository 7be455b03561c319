#pragma once

#include <QString>

// The state the advanced window's handlers share. It holds the last accepted query:
// paging and re-sorting run it again, so the filter controls only count once the user
// starts a new search. Texts are sent as typed; an empty one is not sent at all.
struct FrSearchState
{
    bool cancelNavigation = false;
    bool isOnline = false;
    bool searchRequested = false; // set by the first search attempt, accepted or not
    QString searchCatId;
    QString searchKeyword;
    QString pageNo;
    QString startPrice;
    QString endPrice;
    QString startCredit;
    QString endCredit;
    QString sortCode;
    QString isGuarantee; // "true" or "false"
    QString autoSend; // "true" or "false"
    QString areaCode;
};
