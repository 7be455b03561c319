#include "launch.h"

#include <QDir>

using namespace Qt::StringLiterals;

QStringList ComponentFiles()
{
    return {
        u"ComCat.dll"_s,
        u"msado25.tlb"_s,
        u"mscomctl.ocx"_s,
        u"MSDATGRD.OCX"_s,
        u"MSInet.ocx"_s,
        u"mshtml.tlb"_s,
        u"MSStdFmt.dll"_s,
        u"msxml.dll"_s,
        u"shdocvw.dll"_s,
        // The run-time library main is linked against: Qt Core's file, named by the build.
        QStringLiteral(MURRELIN_RUNTIME_LIBRARY),
        u"secur32.dll"_s,
    };
}

QString MainProgramName()
{
#ifdef Q_OS_WIN
    return u"main.exe"_s;
#else
    return u"main"_s;
#endif
}

bool Launch(const QString &folder, ProcessStarter &starter, QString *failure)
{
    const QDir dir(folder);

    // Without the tool (anywhere but Windows) there is nothing to register.
    const QString tool = starter.registrationTool();
    if (!tool.isEmpty()) {
        for (const QString &file : ComponentFiles()) {
            // Each path travels as one argument, so blanks in the folder cannot split it.
            // A registration that fails, or fails to start, is not the launcher's concern.
            QString ignored;
            starter.startDetached(tool, { u"/s"_s, QDir::toNativeSeparators(dir.filePath(file)) },
                ProcessStarter::Window::Hidden, &ignored);
        }
    }

    const QString program = QDir::toNativeSeparators(dir.filePath(MainProgramName()));
    QString error;
    if (starter.startDetached(program, {}, ProcessStarter::Window::Normal, &error))
        return true;
    if (failure)
        *failure = u"无法启动主程序 %1：%2"_s.arg(program, error);
    return false;
}
