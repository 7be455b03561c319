#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QUrl>

#include "settings/settings.h"

// The real sandbox program on a free port, and a client for it. Tests of any area may
// use it to run against the sandbox; link sandbox_fixture and depend on target sandbox.
class SandboxProcess
{
public:
    SandboxProcess() = default;
    SandboxProcess(const SandboxProcess &) = delete;
    SandboxProcess &operator=(const SandboxProcess &) = delete;
    ~SandboxProcess();

    static QString Program(); // the built sandbox
    static QString SettingsFile(); // the shipped murrelin.ini of the source tree
    static QString CategoryFile(); // the shipped categories.csv of the source tree
    // --port 0 with the shipped settings and categories.
    static QStringList DefaultArguments();
    // The settings file read as the program reads it, with every service and page address
    // on the sandbox at base; the sandbox reads the same file, so both agree on keys and tokens.
    static SettingsResult PointedSettings(
        const QString &base, const QString &settingsFile = SettingsFile());

    // Starts the program and reads its first two lines (the address, the admin secret).
    // False (with error()) when it ends or says something else first.
    bool start(const QStringList &arguments = DefaultArguments());
    // start() with the default arguments, then the shipped settings installed as the
    // program's own with the gateway (and unless told otherwise the affiliate service) on
    // the sandbox; the pages stay where the file puts them. False (with error()) on failure.
    bool startWithSettings(Settings *installed, bool affiliateToo = true);
    // Sends the signal and waits; the exit code, or -1 when it crashed or hung.
    int stop(int signal = 15);

    QString error() const { return m_error; }
    QString firstLine() const { return m_firstLine; }
    QByteArray adminSecret() const { return m_adminSecret; }
    quint16 port() const { return m_port; }
    QString base() const; // http://127.0.0.1:PORT
    QProcess &process() { return m_process; }

    // An address on the sandbox from an already escaped path and query, kept byte for byte.
    QUrl url(const QByteArray &pathAndQuery) const;

    struct Reply
    {
        QNetworkReply::NetworkError error = QNetworkReply::NoError;
        int status = 0;
        QByteArray body;
        QByteArray contentType;
        QList<QNetworkReply::RawHeaderPair> headers;
        QByteArray header(const QByteArray &name) const;
    };
    // get and send add the admin secret to requests for the admin interface.
    Reply get(const QUrl &url,
        QNetworkRequest::RedirectPolicy redirects = QNetworkRequest::ManualRedirectPolicy);
    Reply get(const QByteArray &pathAndQuery) { return get(url(pathAndQuery)); }
    Reply send(const QByteArray &verb, const QUrl &url, const QByteArray &body = {},
        const QByteArray &contentType = {});
    // The request exactly as given, headers and all, with no secret added.
    Reply sendAsIs(
        const QNetworkRequest &request, const QByteArray &verb, const QByteArray &body = {});

    // Admin interface.
    static constexpr const char *AdminHeader = "X-Murrelin-Admin";
    // The whole log (optionally of one path), read piece by piece.
    QList<QJsonObject> log(const QString &path = {});
    int queueFault(const QJsonObject &fault); // the HTTP status of the answer
    void reset();
    QJsonObject catalogue();

    QNetworkAccessManager &network() { return m_network; }

private:
    Reply wait(QNetworkReply *reply);
    void addSecret(QNetworkRequest *request) const;

    QProcess m_process;
    QNetworkAccessManager m_network;
    QString m_error;
    QString m_firstLine;
    QByteArray m_adminSecret;
    quint16 m_port = 0;
};
