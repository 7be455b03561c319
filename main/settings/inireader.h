#pragma once

#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>

// One key=value line of a settings file.
struct IniEntry
{
    QString section; // as written between "[" and "]"; empty under [General] or before any section
    QString key;
    int line = 0; // from 1
    QString text; // the value: quotes removed, escapes applied, unquoted blanks at its ends dropped
    QStringList items; // the same, split at commas outside quotes, each item trimmed that way
    QString written; // the value as it stands in the file (comment left out), for messages
    QString fault; // why the value cannot be taken as written; empty when it can
};

// A line that the reader takes for nothing: neither key=value, section, comment nor blank.
struct IniStray
{
    int line = 0;
    QString text;
};

struct IniSection
{
    QString name; // as written; [General] in any case is not listed
    int line = 0;
};

struct IniFile
{
    QList<IniEntry> entries; // in file order; a later entry of the same key wins
    QList<IniSection> sections;
    QList<IniStray> strays;
    QString fault; // the file as a whole cannot be read: names the line
};

// Reads the INI form QSettings writes, in one pass over the bytes: [General] and keys before
// any section are the top level; ";" or "#" starts a comment line, and ";" after a blank ends
// a value; double quotes keep ";", "," and blanks; the escapes are \\ and \"; a
// backslash at the end of a line continues the value on the next. Anything else QSettings
// would quietly change (its other escapes, a ";" glued to a value, an open quote swallowing
// the lines after it) is left as written and named in the entry's fault instead.
IniFile ReadIni(QByteArrayView bytes);
