#pragma once

#include <QGuiApplication>

// A busy cursor for as long as a search or a link conversion runs: the window keeps
// painting but takes no input while its fetches wait. Nested uses stack.
class BusyCursor
{
public:
    BusyCursor() { QGuiApplication::setOverrideCursor(Qt::BusyCursor); }
    ~BusyCursor() { QGuiApplication::restoreOverrideCursor(); }
    BusyCursor(const BusyCursor &) = delete;
    BusyCursor &operator=(const BusyCursor &) = delete;
};
