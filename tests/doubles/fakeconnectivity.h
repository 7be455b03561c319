#pragma once

#include "platform/connectivity.h"

// A connection flag the test sets; counts the queries.
class FakeConnectivityCheck final : public ConnectivityCheck
{
public:
    bool connected = true;
    int queries = 0;

    bool isConnected() override
    {
        ++queries;
        return connected;
    }
};
