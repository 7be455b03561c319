#pragma once

#include <QByteArray>
#include <QProcessEnvironment>

#include <optional>

// Qt WebEngine on Linux keeps the web content out of the accessibility tree unless
// QTWEBENGINE_ENABLE_LINUX_ACCESSIBILITY is set: a screen reader would find the result pages
// empty. With the variable set, the engine builds that tree only while an assistive tool is
// active, so a session without one pays nothing.

struct EnvironmentSetting
{
    QByteArray name;
    QByteArray value;
};

// What start-up sets so that the pages reach screen readers, or nothing where the person's
// environment has decided already: the variable set to anything (an empty or "0" value
// included), or the engine's flags naming renderer accessibility either way.
std::optional<EnvironmentSetting> ScreenReaderSetting(const QProcessEnvironment &environment);

// Applies ScreenReaderSetting to this process. Call before the application object exists:
// the engine reads the variable once.
void OpenPagesToScreenReaders();
