#pragma once

#include "checkrunner.h"

#include <QByteArray>
#include <QList>
#include <QString>

struct Settings;

// The report in the program's language: one line per check with its mark and, on a
// failure, the keys to look at; then a summary line.
QString TextReport(const QList<CheckResult> &results, int exitStatus);

// The same as one JSON document with stable English keys, for scripts.
QByteArray JsonReport(const QList<CheckResult> &results, int exitStatus);

// The text with the application secret, every token of the pool and the query of every
// address taken out. Nothing the checks write should hold them; this is the last guard.
QString Scrubbed(const QString &text, const Settings &settings);
