#pragma once

#include "platform/browserstart.h"

#include <QStringList>

// Records the addresses it is asked to open and answers with a set outcome.
class RecordingBrowserStarter final : public BrowserStarter
{
public:
    QStringList addresses;
    Outcome outcome = Outcome::Started;

    Outcome start(const QString &address, QString *error = nullptr) override
    {
        addresses << address;
        if (error && outcome != Outcome::Started)
            *error = QStringLiteral("scripted failure");
        return outcome;
    }
};
