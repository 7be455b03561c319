#pragma once

#include "flows/flow.h"

// A goods or seller link of the main window: the affiliate click address of the id, asked
// for up to six times.
class ClickCodeFlow : public Flow
{
    Q_OBJECT

public:
    using Flow::Flow;

    // aid: the goods or seller id; mode: "13" for goods, "43" for a seller. Reports
    // addressReady unless the program quit on the way.
    void open(const QString &aid, const QString &mode);

signals:
    // What the system browser is to open: the click address, or empty when none came
    // that is a web address (the browser then starts bare).
    void addressReady(const QString &address);
};
