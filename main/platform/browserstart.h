#pragma once

#include <QString>

#include <chrono>
#include <functional>

class QObject;

// Opens an address in the system's web browser, a separate program that is not waited for.
class BrowserStarter
{
public:
    enum class Outcome {
        Started,
        NotStarted, // the program is missing or cannot be run
        Refused, // the address is no web address; nothing was run
    };

    // Told once, later, of a program that was started: whether it ended with a failure
    // status within its first seconds, as an opener does that finds no browser.
    using EndedSoon = std::function<void(bool failed)>;

    virtual ~BrowserStarter() = default;

    // An empty address starts the browser without one. The error text says why a
    // start did not happen. After a start, endedSoon is told unless context is gone.
    virtual Outcome start(const QString &address, QString *error = nullptr,
        QObject *context = nullptr, EndedSoon endedSoon = {})
        = 0;
};

// Runs the configured browser program with the address, stripped of surrounding blanks
// and control characters, as its only argument, never through a shell. With no program
// configured: the desktop's opener (xdg-open) for an address, and the default browser
// (x-www-browser) for an empty one, as xdg-open cannot start a browser without one.
// Only http and https addresses are passed: anything else could be read as an option or
// open a local file. A program still running after watchFor is not looked at again,
// whatever it ends with: by then it is the browser itself.
class ProcessBrowserStarter final : public BrowserStarter
{
public:
    static constexpr std::chrono::milliseconds DefaultWatch { 5000 };

    explicit ProcessBrowserStarter(
        const QString &program, std::chrono::milliseconds watchFor = DefaultWatch);
    Outcome start(const QString &address, QString *error = nullptr, QObject *context = nullptr,
        EndedSoon endedSoon = {}) override;

private:
    QString m_program;
    std::chrono::milliseconds m_watchFor;
};
