#pragma once

#include "flows/flow.h"

// A seller link of the advanced window: the seller's shop, then its affiliate click
// address, two signed requests one after the other.
class ShopChain : public Flow
{
    Q_OBJECT

public:
    using Flow::Flow;

    // nick: the seller, not empty. Reports addressReady unless the program quit on the way.
    void open(const QString &nick);

signals:
    // The shop's click address for the system browser; empty when none came (the browser
    // then starts bare).
    void addressReady(const QString &address);
};
