#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

// The category table as text (data/categories.csv), read by the tool that builds date.dll
// and by the sandbox: records of comma-separated fields; a field in double quotes may hold
// commas, line breaks and doubled quotes. Lines end in LF, CRLF or CR; a leading
// byte-order mark is dropped and empty lines are skipped. Fields come as written (no
// trimming); what a record must hold is the reader's own rule.
struct CsvRecords
{
    QList<QStringList> records;
    QString error; // an unterminated quote; the records are then incomplete
    bool ok() const { return error.isEmpty(); }
};

CsvRecords ReadCsv(QStringView text);
