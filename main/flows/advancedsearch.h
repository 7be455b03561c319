#pragma once

#include "flows/flow.h"

struct FrSearchState;

// The advanced window's accepted query. Every text goes out as it stands; an empty one is
// not sent.
struct AdvancedQuery
{
    QString catId;
    QString keyword;
    QString page; // the page list's entry
    QString startPrice; // as typed
    QString endPrice;
    QString startCredit;
    QString endCredit;
    QString sortCode;
    QString guarantee; // "true", "false", or empty before a search was accepted
    QString autoSend;
    QString areaCode;

    static AdvancedQuery From(const FrSearchState &state);
};

// The advanced window's search: one signed items.get, then the one seller lookup, then
// the page.
class AdvancedSearch : public Flow
{
    Q_OBJECT

public:
    using Flow::Flow;

    // Runs the search to its end. Reports pageReady unless the program quit on the way.
    void run(const AdvancedQuery &query);

signals:
    // The result page to write, and the total as the service gave it ("0" when none came).
    void pageReady(const QString &pageText, const QString &total);
};
