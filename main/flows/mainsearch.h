#pragma once

#include "flows/flow.h"

struct FrMainState;

// One search of the main window, as its state holds it when the search starts.
struct MainQuery
{
    QString catId; // empty: no category
    QString keyword;
    int page = 1; // from 1; goes out as the row offset of its first goods
    int rowCount = 0; // 0: not sent, and a page holds ItemsPerPage goods
    QString sortCode;
    QString mode; // "0" by goods, "1" by seller

    static MainQuery From(const FrMainState &state);
};

// The main window's search: the affiliate goods search with its retries, then the one
// seller lookup, then the page.
class MainSearch : public Flow
{
    Q_OBJECT

public:
    using Flow::Flow;

    // Runs the search to its end. Reports pageReady unless the program quit on the way.
    void run(const MainQuery &query);

signals:
    // The result page to write, and the total as the service gave it.
    void pageReady(const QString &pageText, const QString &total);
};
