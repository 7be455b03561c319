#include "startup/mainload.h"

#include "desktop/messageboxpresenter.h"
#include "desktop/webhtmlview.h"
#include "settings/settings.h"
#include "startup/mdiform1.h"
#include "startup/systemparts.h"

#include <QApplication>

#include <cstdio>

using namespace Qt::StringLiterals;

bool AdoptSettings(const SettingsResult &settings, MessagePresenter &messages)
{
    if (!settings.ok()) {
        std::fprintf(stderr, "murrelin: %s\n", qUtf8Printable(settings.error));
        messages.information(settings.error);
        return false;
    }
    for (const QString &warning : settings.warnings)
        std::fprintf(stderr, "murrelin: warning: %s\n", qUtf8Printable(warning));
    for (const UnknownSetting &unknown : settings.unknown)
        std::fprintf(stderr, "murrelin: warning: %s\n", qUtf8Printable(unknown.message));
    InstallAppSettings(settings.settings);
    return true;
}

int RunMurrelin(int argc, char *argv[])
{
    RegisterHtmlViewScheme(); // must precede the application object
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(u"murrelin"_s);
    // No display name: Qt would append it to every window title, the message boxes' too.
    QGuiApplication::setDesktopFileName(u"murrelin"_s); // ties windows to the menu
    QGuiApplication::setWindowIcon(QIcon(u":/murrelin/murrelin.png"_s));

    {
        MessageBoxPresenter messages;
        if (!AdoptSettings(LoadApplicationSettings(), messages))
            return 2;
    }

    SystemPartsFactory parts(AppSettings());
    MDIForm1 frame(parts);
    frame.Load();
    frame.show();
    // The keyboard is the frame's from the start, also where no window manager hands it over.
    frame.activateWindow();
    return app.exec();
}
