#pragma once

#include "platform/httpfetch.h"
#include "search/replies.h"

#include <QObject>
#include <QString>

#include <functional>

struct Settings;

// What every flow shares: the window's fetch, the settings, the one retrying fetch and the
// one place that notices the program's quit. A flow runs to its end inside the call that
// starts it (the fetches wait with the event loop running) and reports by signal; its
// working values live in that call, so a flow started again meanwhile keeps its own.
class Flow : public QObject
{
    Q_OBJECT

public:
    Flow(HttpFetch &inet, const Settings &settings, QObject *parent = nullptr);

protected:
    // True once the program quits: a flow on its way back then sends no further request
    // and reports nothing.
    static bool quitting();

    // Waits the signed request pause, then fetches the signed address.
    FetchResult fetchSigned(const QString &address, bool asText, qint64 maxBytes);

    // Fetches as text, one right after the other with no pause, the addresses that
    // `address` builds anew for each attempt, until `enough` takes the reply it is given
    // or maxFetches were made. A failed fetch leaves the previous reply, which is read
    // again. False when the program quit on the way.
    bool fetchUntil(int maxFetches, qint64 maxBytes, const std::function<QString()> &address,
        const std::function<bool(const QString &reply, int fetches)> &enough);

    // The one users.get call of a search: every distinct seller of the page at once, read
    // as UTF-8 bytes into the seller profile table. No nicks, no call; a failed call or an
    // unreadable reply leaves the table empty. Replies are read off this thread.
    SellerProfileTable lookUpSellers(const QStringList &sellerNicks);

    HttpFetch &m_inet;
    const Settings &m_settings;
};
