/*
 * Checks a given environment for a choice already made about page accessibility, and writes the
 * variable into the process only when there is none. ScreenReaderSetting changes nothing itself;
 * OpenPagesToScreenReaders passes it the system environment and applies the answer.
 */
#include "settings/screenreaderaccess.h"

#include <QStringList>

using namespace Qt::StringLiterals;

namespace {

constexpr char EnableVariable[] = "QTWEBENGINE_ENABLE_LINUX_ACCESSIBILITY";

// The engine's own switches, with or without a value ("--name" or "--name=value").
bool NamesSwitch(const QString &flags, const QString &name)
{
    const QStringList words = flags.split(u' ', Qt::SkipEmptyParts);
    for (const QString &word : words) {
        // Whole words are compared, with "=" as the only continuation: "--name" and "--name=x"
        // match, "--name-more" does not.
        if (word == name || word.startsWith(name + u'='))
            return true;
    }
    return false;
}

} // namespace

std::optional<EnvironmentSetting> ScreenReaderSetting(const QProcessEnvironment &environment)
{
    if (environment.contains(QString::fromLatin1(EnableVariable)))
        return std::nullopt;
    const QString flags = environment.value(u"QTWEBENGINE_CHROMIUM_FLAGS"_s);
    if (NamesSwitch(flags, u"--force-renderer-accessibility"_s)
        || NamesSwitch(flags, u"--disable-renderer-accessibility"_s))
        return std::nullopt;
    return EnvironmentSetting { EnableVariable, "1"_ba };
}

void OpenPagesToScreenReaders()
{
    if (const auto setting = ScreenReaderSetting(QProcessEnvironment::systemEnvironment()))
        qputenv(setting->name.constData(), setting->value);
}
