#pragma once

#include "platform/browserstart.h"

#include <QList>
#include <QObject>
#include <QStringList>
#include <QTimer>

#include <optional>

// Records the addresses it is asked to open (an empty one too) and what it was told of each
// started program. Answers with a set outcome, and after a start tells, from the event loop,
// the set endsWithFailure; made with a program, it starts that program as the system's
// starter does (watching it for watchFor) and answers with what that start gave.
class RecordingBrowserStarter final : public BrowserStarter
{
public:
    RecordingBrowserStarter() = default;
    explicit RecordingBrowserStarter(const QString &program,
        std::chrono::milliseconds watchFor = ProcessBrowserStarter::DefaultWatch)
        : m_program(std::in_place, program, watchFor)
    { }

    QStringList addresses;
    Outcome outcome = Outcome::Started; // the answer without a program
    bool endsWithFailure = false; // what a start without a program is told
    QList<bool> endings; // what each started program was told, in order

    Outcome start(const QString &address, QString *error = nullptr, QObject *context = nullptr,
        EndedSoon endedSoon = {}) override
    {
        addresses << address;
        // Told only while the context lives, which the double outlives.
        const EndedSoon recorded = [this, endedSoon](bool failed) {
            endings << failed;
            if (endedSoon)
                endedSoon(failed);
        };
        if (m_program)
            return m_program->start(address, error, context, recorded);
        if (error && outcome != Outcome::Started)
            *error = QStringLiteral("scripted failure");
        if (outcome == Outcome::Started && context)
            QTimer::singleShot(
                0, context, [recorded, failed = endsWithFailure] { recorded(failed); });
        return outcome;
    }

private:
    std::optional<ProcessBrowserStarter> m_program;
};
