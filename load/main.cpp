#include "failurebox.h"
#include "launch.h"
#include "systemstarter.h"

#include <QApplication>
#include <QCoreApplication>

#include <cstdio>

int main(int argc, char *argv[])
{
    // The launcher reads no command line: Qt sees the program name only.
    int qtArgc = argc > 0 ? 1 : 0;

    QString failure;
    {
        QCoreApplication app(qtArgc, argv);
        SystemProcessStarter starter;
        if (Launch(QCoreApplication::applicationDirPath(), starter, &failure))
            return 0;
    }

    std::fprintf(stderr, "launcher: %s\n", qUtf8Printable(failure));
    if (!WindowSystemNamed())
        return 1;
    // The window system is only opened for this message. Opened at start, it would take the
    // desktop's start-up notice that belongs to main.
    QApplication app(qtArgc, argv);
    if (ScreenIsWatched())
        ShowFailureBox(failure);
    return 1;
}
