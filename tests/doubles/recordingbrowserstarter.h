#pragma once

#include "platform/browserstart.h"

#include <QStringList>

#include <optional>

// Records the addresses it is asked to open (an empty one too). Answers with a set
// outcome; made with a program, it starts that program as the system's starter does and
// answers with what that start gave.
class RecordingBrowserStarter final : public BrowserStarter
{
public:
    RecordingBrowserStarter() = default;
    explicit RecordingBrowserStarter(const QString &program)
        : m_program(std::in_place, program)
    { }

    QStringList addresses;
    Outcome outcome = Outcome::Started; // the answer without a program

    Outcome start(const QString &address, QString *error = nullptr) override
    {
        addresses << address;
        if (m_program)
            return m_program->start(address, error);
        if (error && outcome != Outcome::Started)
            *error = QStringLiteral("scripted failure");
        return outcome;
    }

private:
    std::optional<ProcessBrowserStarter> m_program;
};
