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

// Runs the configured browser program with the address as its only argument, never
// through a shell; with no program configured, the desktop's opener (xdg-open).
class ProcessBrowserStarter final : public BrowserStarter
{
public:
    explicit ProcessBrowserStarter(const QString &program);
    Outcome start(const QString &address, QString *error = nullptr) override;

    // The address may become a program argument only when it is an http or https
    // address: anything else could be read as an option or open a local file.
    static bool IsWebAddress(const QString &address);

private:
    QString m_program;
};
