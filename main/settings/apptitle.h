#pragma once

#include <QString>

// The frame's caption, also the title of every message box that has none of its own.
inline QString ApplicationTitle()
{
    return QStringLiteral("MurrelinV4.0");
}
