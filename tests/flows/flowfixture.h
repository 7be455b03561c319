#pragma once

#include "doubles/fakehttpfetch.h"
#include "doubles/querypairs.h"
#include "platform/commandqueue.h"
#include "settings/settings.h"
#include "settings/tokenpool.h"

#include <QCoreApplication>
#include <QTest>
#include <QTimer>

#include <functional>

// The shipped settings, as the program runs with them.
inline void InstallShippedSettings()
{
    const SettingsResult settings
        = LoadSettings(QStringLiteral(MURRELIN_SOURCE_DIR "/data/murrelin.ini"), {});
    QVERIFY2(settings.ok(), qPrintable(settings.error));
    InstallAppSettings(settings.settings);
    // The quit is noticed from the first flow on.
    QVERIFY(!CommandQueue::quitting());
}

// The value of a query parameter as sent, or "<absent>".
inline QString Param(const QString &address, const QString &name)
{
    for (const auto &pair : QueryPairs(address)) {
        if (pair.first == name)
            return pair.second;
    }
    return QStringLiteral("<absent>");
}

inline FetchResult TextReply(const QString &text)
{
    FetchResult result;
    result.ok = true;
    result.httpStatus = 200;
    result.text = text;
    result.bytes = text.toUtf8();
    return result;
}

inline FetchResult FailedReply()
{
    FetchResult result;
    result.error = QStringLiteral("scripted failure");
    return result;
}

// Runs `flow` inside the application's loop, and quits the program while the fetch that
// makes request number `quitAt` (from 1) waits, as a person closing the window would.
// True when the loop ended as the quit asks.
inline bool RunQuittingAt(FakeHttpFetch &inet, int quitAt, const std::function<void()> &flow)
{
    const auto previous = inet.onFetch;
    inet.onFetch = [&inet, quitAt, previous](const FakeHttpFetch::Request &request) {
        if (previous)
            previous(request);
        if (inet.requests.size() == quitAt) {
            QCoreApplication::quit();
            QCoreApplication::processEvents();
        }
    };
    QTimer::singleShot(0, qApp, flow);
    QTimer hang;
    QObject::connect(&hang, &QTimer::timeout, qApp, [] { QCoreApplication::exit(1); });
    hang.start(10000);
    const bool quit = QCoreApplication::exec() == 0;
    inet.onFetch = previous;
    return quit && !CommandQueue::quitting();
}
