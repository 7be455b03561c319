/*
 * Turns an address into a program and at most one argument, then launches it detached, so the
 * outcome tells only of the launch.
 */
#include "platform/browserstart.h"

#include "requests/module1.h"

#include <QProcess>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

ProcessBrowserStarter::ProcessBrowserStarter(const QString &program)
    : m_program(program)
{ }

BrowserStarter::Outcome ProcessBrowserStarter::start(const QString &address, QString *error)
{
    const QString target = WebAddressTrimmed(address);
    // Tests the trimmed text, the same that becomes the argument, so nothing unchecked is passed
    // on.
    if (!target.isEmpty() && !IsWebAddress(target)) {
        if (error)
            *error = u"not an http or https address"_s;
        return Outcome::Refused;
    }

    // A configured program is kept in both branches; the defaults fill in only an empty one.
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

    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    // The browser outlives this object; the null devices keep it off this program's own streams.
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    if (process.startDetached())
        return Outcome::Started;
    if (error)
        *error = process.errorString();
    return Outcome::NotStarted;
}
