/*
 * Chooses a program and its arguments for an address, then hands them to a watched start. The
 * address is checked first, so a refused one runs nothing, and a configured program takes
 * precedence over both system defaults.
 */
#include "platform/browserstart.h"

#include "platform/watchedstart.h"
#include "requests/module1.h"

#include <QStandardPaths>

using namespace Qt::StringLiterals;

ProcessBrowserStarter::ProcessBrowserStarter(
    const QString &program, std::chrono::milliseconds watchFor)
    : m_program(program)
    , m_watchFor(watchFor)
{ }

BrowserStarter::Outcome ProcessBrowserStarter::start(
    const QString &address, QString *error, QObject *context, EndedSoon endedSoon)
{
    // Trimming comes before the check, so an address made only of blanks counts as empty and
    // starts the browser bare instead of being refused.
    const QString target = WebAddressTrimmed(address);
    if (!target.isEmpty() && !IsWebAddress(target)) {
        if (error)
            *error = u"not an http or https address"_s;
        return Outcome::Refused;
    }

    QString program = m_program;
    QStringList arguments;
    if (!target.isEmpty()) {
        arguments << target;
        if (program.isEmpty())
            program = u"xdg-open"_s;
    } else if (program.isEmpty()) {
        // xdg-open only prints its usage without an address, yet would count as started.
        program = QStandardPaths::findExecutable(u"x-www-browser"_s);
        if (program.isEmpty()) {
            if (error)
                *error = u"no x-www-browser to start without an address"_s;
            return Outcome::NotStarted;
        }
    }

    if (StartWatched(program, arguments, m_watchFor, context, std::move(endedSoon), error))
        return Outcome::Started;
    return Outcome::NotStarted;
}
