#include "platform/browserstart.h"

#include <QProcess>

using namespace Qt::StringLiterals;

ProcessBrowserStarter::ProcessBrowserStarter(const QString &program)
    : m_program(program.isEmpty() ? u"xdg-open"_s : program)
{ }

bool ProcessBrowserStarter::IsWebAddress(const QString &address)
{
    return address.startsWith(u"http://"_s, Qt::CaseInsensitive)
        || address.startsWith(u"https://"_s, Qt::CaseInsensitive);
}

BrowserStarter::Outcome ProcessBrowserStarter::start(const QString &address, QString *error)
{
    if (!address.isEmpty() && !IsWebAddress(address)) {
        if (error)
            *error = u"not an http or https address"_s;
        return Outcome::Refused;
    }
    QStringList arguments;
    if (!address.isEmpty())
        arguments << address;

    QProcess process;
    process.setProgram(m_program);
    process.setArguments(arguments);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    if (process.startDetached())
        return Outcome::Started;
    if (error)
        *error = process.errorString();
    return Outcome::NotStarted;
}
