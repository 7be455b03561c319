/*
 * Runs the sandbox program as a child process and talks to it over HTTP. start() launches it and
 * reads the port and the admin secret from its first two output lines; base(), url() and
 * addSecret() depend on both, so it has to succeed before requests are made. get() and send()
 * build a request, add the secret where it belongs and pass it to wait(), which blocks in a local
 * event loop until there is a reply. The admin calls, such as log() and reset(), are built on
 * these two. The destructor ends a child that is still running.
 */
#include "sandboxprocess.h"

#include "childprocess.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {

// The longest that wait() lets one request take before aborting it.
constexpr int ReplyTimeoutMs = 30000;

} // namespace

SandboxProcess::~SandboxProcess()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    // Stopped, not killed, so that it removes its secret file.
    m_process.terminate();
    // A child that ignores the request for 5 s is killed. The second wait lets the process end
    // before its QProcess is destroyed.
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

QString SandboxProcess::Program()
{
    return QStringLiteral(MURRELIN_BIN_DIR "/sandbox");
}

QString SandboxProcess::SettingsFile()
{
    return QStringLiteral(MURRELIN_SOURCE_DIR "/data/murrelin.ini");
}

QString SandboxProcess::CategoryFile()
{
    return QStringLiteral(MURRELIN_SOURCE_DIR "/data/categories.csv");
}

// Port 0 lets the system choose a free port, so several sandboxes can run side by side; start()
// learns the real one from the first line.
QStringList SandboxProcess::DefaultArguments()
{
    return { u"--port"_s, u"0"_s, u"--settings"_s, SettingsFile(), u"--categories"_s,
        CategoryFile() };
}

bool SandboxProcess::start(const QStringList &arguments)
{
    m_process.setProgram(Program());
    m_process.setArguments(arguments);
    // Error output stays out of the lines parsed below and can be quoted in the error text.
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    // A test that dies by a signal never runs our destructor; take the sandbox along.
    EndWithParent(m_process);
    m_process.start();
    if (!m_process.waitForStarted(10000)) {
        m_error = u"the sandbox did not start: "_s + m_process.errorString();
        return false;
    }
    // One deadline covers both lines, so together they may take 20 s.
    const QDeadlineTimer deadline(20000);
    const auto nextLine = [&](QString *line) {
        // Waiting in steps of 200 ms lets the loop notice that the child has ended or the time is
        // up. A line already buffered is still taken after the child's end, since canReadLine() is
        // asked first and once more after the loop.
        while (!m_process.canReadLine() && !deadline.hasExpired()
            && m_process.state() == QProcess::Running)
            m_process.waitForReadyRead(200);
        if (!m_process.canReadLine()) {
            m_error = u"no line from the sandbox; stderr: "_s
                + QString::fromLocal8Bit(m_process.readAllStandardError());
            return false;
        }
        *line = QString::fromUtf8(m_process.readLine()).trimmed();
        return true;
    };
    if (!nextLine(&m_firstLine))
        return false;
    // The pattern covers the whole line, so extra text before or after the address is refused. The
    // same holds for the secret, which must be 64 lower-case hex digits.
    static const QRegularExpression form(u"^listening on http://127\\.0\\.0\\.1:([0-9]+)$"_s);
    const QRegularExpressionMatch match = form.match(m_firstLine);
    if (!match.hasMatch()) {
        m_error = u"unexpected first line: "_s + m_firstLine;
        return false;
    }
    m_port = quint16(match.captured(1).toUInt());
    QString secretLine;
    if (!nextLine(&secretLine))
        return false;
    static const QRegularExpression secretForm(u"^admin secret ([0-9a-f]{64})$"_s);
    const QRegularExpressionMatch secret = secretForm.match(secretLine);
    if (!secret.hasMatch()) {
        m_error = u"unexpected second line: "_s + secretLine;
        return false;
    }
    m_adminSecret = secret.captured(1).toLatin1();
    // Only two lines have been read; later ones remain in process() for the caller.
    return true;
}

int SandboxProcess::stop(int signal)
{
    // No signal is sent to a child that has already ended; its own exit code is reported, or -1
    // after a crash.
    if (m_process.state() == QProcess::NotRunning)
        return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
    SendSignal(m_process, signal);
    // A child still running after 10 s is killed and reported as -1, whatever its exit code would
    // be.
    if (!m_process.waitForFinished(10000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
        return -1;
    }
    return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
}

QString SandboxProcess::base() const
{
    return u"http://127.0.0.1:%1"_s.arg(m_port);
}

SettingsResult SandboxProcess::PointedSettings(const QString &base, const QString &settingsFile)
{
    // The addresses are replaced whether or not loading succeeded, so the caller has to look at
    // ok() and error in the result.
    SettingsResult result = LoadSettings(settingsFile, {});
    Settings &settings = result.settings;
    const QString &address = base;
    settings.affiliateRpcBase = address;
    settings.restGatewayBase = address;
    settings.badgeImageBase = address;
    // Paths are appended with their own slash, so base must not end in one; base() returns it
    // without.
    settings.mainStartPage = address + u"/start/main.html"_s;
    settings.advancedStartPage = address + u"/start/advanced.html"_s;
    settings.makerSiteAddress = address + u"/"_s;
    settings.probeUrl = address + u"/probe/"_s;
    return result;
}

bool SandboxProcess::startWithSettings(Settings *installed, bool affiliateToo)
{
    if (!start())
        return false;
    // *installed is written only once the file has loaded, so on failure the caller's settings
    // stay as they were. The sandbox then keeps running until stop() or the destructor.
    const SettingsResult loaded = LoadSettings(SettingsFile(), QString());
    if (!loaded.ok()) {
        m_error = loaded.error;
        return false;
    }
    *installed = loaded.settings;
    if (affiliateToo)
        installed->affiliateRpcBase = base();
    installed->restGatewayBase = base();
    // Installing comes last, so that the program gets the settings with the sandbox addresses
    // already in them.
    InstallAppSettings(*installed);
    return true;
}

QUrl SandboxProcess::url(const QByteArray &pathAndQuery) const
{
    // Strict mode makes a badly escaped path an invalid URL instead of repairing it, which would
    // change the bytes under test.
    return QUrl::fromEncoded(base().toLatin1() + pathAndQuery, QUrl::StrictMode);
}

QByteArray SandboxProcess::Reply::header(const QByteArray &name) const
{
    // The first header of that name wins, in any letter case. A missing header and an empty one
    // both give an empty result.
    for (const auto &h : headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    }
    return {};
}

SandboxProcess::Reply SandboxProcess::wait(QNetworkReply *reply)
{
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    timer.start(ReplyTimeoutMs);
    // A reply that has already finished sends no further signal, so entering the loop then would
    // last until the time-out.
    if (!reply->isFinished())
        loop.exec();
    // After a time-out the abort finishes the reply, and the result carries the resulting error.
    if (!reply->isFinished())
        reply->abort();

    Reply result;
    result.error = reply->error();
    // Without an HTTP answer the attribute is not set and the status becomes 0.
    result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    result.body = reply->readAll();
    result.contentType = reply->rawHeader("Content-Type");
    result.headers = reply->rawHeaderPairs();
    // Everything needed has been copied into result, so the reply may go once control is back in
    // an event loop.
    reply->deleteLater();
    return result;
}

void SandboxProcess::addSecret(QNetworkRequest *request) const
{
    const QUrl url = request->url();
    // Only the literal loopback address with this run's port and an admin path gets the secret. A
    // URL that says localhost does not, nor does another sandbox.
    if (url.host() == u"127.0.0.1" && url.port() == m_port && url.path().startsWith(u"/__admin"))
        request->setRawHeader(AdminHeader, m_adminSecret);
}

SandboxProcess::Reply SandboxProcess::get(
    const QUrl &url, QNetworkRequest::RedirectPolicy redirects)
{
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, redirects);
    // This matters only when the caller asks for redirects to be followed; by default the redirect
    // itself is the reply.
    request.setMaximumRedirectsAllowed(5);
    addSecret(&request);
    return wait(m_network.get(request));
}

SandboxProcess::Reply SandboxProcess::send(
    const QByteArray &verb, const QUrl &url, const QByteArray &body, const QByteArray &contentType)
{
    QNetworkRequest request(url);
    request.setAttribute(
        QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    if (!contentType.isEmpty())
        request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
    addSecret(&request);
    return sendAsIs(request, verb, body);
}

SandboxProcess::Reply SandboxProcess::sendAsIs(
    const QNetworkRequest &request, const QByteArray &verb, const QByteArray &body)
{
    return wait(m_network.sendCustomRequest(request, verb, body));
}

QList<QJsonObject> SandboxProcess::log(const QString &path)
{
    QList<QJsonObject> entries;
    qint64 since = 0;
    for (;;) {
        QByteArray query = "/__admin/log?since=" + QByteArray::number(since);
        if (!path.isEmpty())
            query += "&path=" + QUrl::toPercentEncoding(path);
        const Reply piece = get(query);
        // A failed piece ends the reading, and the entries gathered until then are returned.
        if (piece.status != 200)
            break;
        for (const QByteArray &line : piece.body.split('\n')) {
            if (line.isEmpty())
                continue;
            entries.append(QJsonDocument::fromJson(line).object());
            // The highest seq so far is where the next piece starts: after entries 1 to 7 the next
            // request says since=7.
            since = qMax(since, qint64(entries.constLast().value(u"seq"_s).toDouble()));
        }
        if (piece.header("X-Murrelin-Log-More") != "true")
            break;
    }
    return entries;
}

int SandboxProcess::queueFault(const QJsonObject &fault)
{
    return send("POST", url("/__admin/faults"), QJsonDocument(fault).toJson(), "application/json")
        .status;
}

void SandboxProcess::reset()
{
    send("POST", url("/__admin/reset"));
}

QJsonObject SandboxProcess::catalogue()
{
    // A body that is no JSON object gives an empty object.
    return QJsonDocument::fromJson(get("/__admin/catalogue").body).object();
}
