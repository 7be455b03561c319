#pragma once

#include <QString>

// Opens an address in the system's web browser, a separate program that is not waited for.
class BrowserStarter
{
public:
    enum class Outcome {
        Started,
        NotStarted, // the program is missing or cannot be run
        Refused, // the address is no web address; nothing was run
    };

    virtual ~BrowserStarter() = default;

    // An empty address starts the browser without one. The error text says why a
    // start did not happen.
    virtual Outcome start(const QString &address, QString *error = nullptr) = 0;
};

// Runs the configured browser program with the address, stripped of surrounding blanks
// and control characters, as its only argument, never through a shell. With no program
// configured: the desktop's opener (xdg-open) for an address, and the default browser
// (x-www-browser) for an empty one, as xdg-open cannot start a browser without one.
// Only http and https addresses are passed: anything else could be read as an option or
// open a local file.
class ProcessBrowserStarter final : public BrowserStarter
{
public:
    explicit ProcessBrowserStarter(const QString &program);
    Outcome start(const QString &address, QString *error = nullptr) override;

private:
    QString m_program;
};
