#include "startup/mainload.h"

#include "startup/apptitle.h"
#include "startup/mdiform1.h"
#include "startup/settings.h"

#include <QApplication>
#include <QMessageBox>

#include <cstdio>

namespace {

// Bad settings are bad input: say which file and key, start nothing else.
int RefuseToStart(const QString &problem)
{
    std::fprintf(stderr, "murrelin: %s\n", qUtf8Printable(problem));
    QMessageBox box(QMessageBox::NoIcon, ApplicationTitle(), problem, QMessageBox::Ok);
    box.exec();
    return 2;
}

} // namespace

int RunMurrelin(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("murrelin"));
    QGuiApplication::setApplicationDisplayName(ApplicationTitle());
    QGuiApplication::setWindowIcon(QIcon(QStringLiteral(":/murrelin/murrelin.png")));

    const SettingsResult settings = LoadApplicationSettings();
    if (!settings.ok())
        return RefuseToStart(settings.error);
    InstallAppSettings(settings.settings);

    MDIForm1 frame;
    frame.show();
    return app.exec();
}
