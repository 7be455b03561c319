#include "flows/clickcodeflow.h"

#include "platform/offthread.h"
#include "requests/createurl.h"
#include "requests/module1.h"
#include "search/replies.h"

namespace {

// No address yet asks again, six fetches at most.
constexpr int ClickCodeFetches = 6;

} // namespace

void ClickCodeFlow::open(const QString &aid, const QString &mode)
{
    QString result;
    const bool done = fetchUntil(
        ClickCodeFetches, HttpFetch::SmallReplyBytes, [&] { return GenCodeUrl(aid, mode); },
        [&](const QString &reply, int) {
            // A read that fails leaves the result as it was.
            const auto read = RunOffThread([reply] { return ReadClickCodeResult(reply); });
            if (!read)
                return true; // the program quits
            if (*read)
                result = **read;
            return IsClickAddressReceived(result);
        });
    if (!done || quitting())
        return;
    // The attempts stop on any long result, but only a web address may become the browser's
    // argument; anything else starts it bare, as after six failed attempts.
    emit addressReady(IsWebAddress(result) ? result : QString());
}
