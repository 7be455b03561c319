/*
 * Decides whether the launcher can show its failure in a window, and shows it. WindowSystemNamed
 * reads only the environment, so it can run before a QApplication exists; ScreenIsWatched needs
 * one, to know the platform in use.
 */
#include "failurebox.h"

#include <QGuiApplication>
#include <QMessageBox>

using namespace Qt::StringLiterals;

bool WindowSystemNamed()
{
    // A variable that is set but empty counts as missing.
    return !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")
        || !qEnvironmentVariableIsEmpty("DISPLAY")
        || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

bool ScreenIsWatched()
{
    const QString platform = QGuiApplication::platformName();
    return platform != u"offscreen"_s && platform != u"minimal"_s;
}

QString FailureBoxTitle()
{
    return u"Murrelin"_s;
}

void ShowFailureBox(const QString &text)
{
    QMessageBox box(QMessageBox::Critical, FailureBoxTitle(), text, QMessageBox::Ok);
    box.exec();
}
