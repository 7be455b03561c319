#include "desktop/picturescheme.h"

#include "desktop/guardedpage.h"

#include <QBuffer>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QWebEngineUrlRequestJob>

using namespace Qt::StringLiterals;

PictureScheme::PictureScheme(QObject *parent)
    : QWebEngineUrlSchemeHandler(parent)
    , m_network(new QNetworkAccessManager(this))
{ }

QUrl PictureScheme::redirected(const QUrl &url)
{
    // The handler knows the address by a number: nothing of it needs to survive a URL parser.
    // Addresses the engine never asks for again go with the page; there are few.
    if (m_waiting.size() > 4096)
        m_waiting.clear();
    m_waiting.insert(++m_serial, url);
    QUrl picture;
    picture.setScheme(QString::fromLatin1(Name));
    picture.setPath(QString::number(m_serial));
    return picture;
}

void PictureScheme::requestStarted(QWebEngineUrlRequestJob *job)
{
    const QUrl url = m_waiting.take(job->requestUrl().path().toULongLong());
    if (!IsWebUrl(url)) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    QNetworkRequest request(url);
    request.setAttribute(
        QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(5);
    request.setTransferTimeout(TimeoutSeconds * 1000);
    QNetworkReply *reply = m_network->get(request);
    const QPointer<QWebEngineUrlRequestJob> waiting(job);
    // The job goes when the page does; its picture is then no longer fetched.
    connect(job, &QObject::destroyed, reply, &QNetworkReply::abort);
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received) {
        if (received > MaxPictureBytes)
            reply->abort();
    });
    connect(reply, &QNetworkReply::finished, this, [reply, waiting] {
        reply->deleteLater();
        if (!waiting)
            return;
        const QByteArray body = reply->error() == QNetworkReply::NoError
            ? reply->read(MaxPictureBytes + 1)
            : QByteArray();
        if (body.isEmpty() || body.size() > MaxPictureBytes || !IsWebUrl(reply->url())) {
            waiting->fail(QWebEngineUrlRequestJob::RequestFailed);
            return;
        }
        auto *buffer = new QBuffer(waiting);
        buffer->setData(body);
        // Only the header is read; a format Qt cannot size is not handed on either.
        const QSize size = QImageReader(buffer).size();
        if (!size.isValid() || qint64(size.width()) * size.height() > MaxPicturePixels) {
            waiting->fail(QWebEngineUrlRequestJob::RequestFailed);
            return;
        }
        buffer->close();
        waiting->reply(reply->header(QNetworkRequest::ContentTypeHeader).toByteArray(), buffer);
    });
}

PictureRequestGate::PictureRequestGate(PictureScheme *scheme, QObject *parent)
    : QWebEngineUrlRequestInterceptor(parent)
    , m_scheme(scheme)
{ }

void PictureRequestGate::interceptRequest(QWebEngineUrlRequestInfo &info)
{
    if (info.resourceType() == QWebEngineUrlRequestInfo::ResourceTypeImage
        && IsWebUrl(info.requestUrl()))
        info.redirect(m_scheme->redirected(info.requestUrl()));
}
