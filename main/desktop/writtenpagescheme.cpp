/*
 * Answers requests for the stored path with its HTML, and fails the rest.
 */
#include "desktop/writtenpagescheme.h"

#include <QBuffer>
#include <QWebEngineUrlRequestJob>

using namespace Qt::StringLiterals;

void WrittenPageScheme::setDocument(const QString &path, const QByteArray &html)
{
    m_path = path;
    m_html = html;
}

void WrittenPageScheme::requestStarted(QWebEngineUrlRequestJob *job)
{
    if (job->requestUrl().path() != m_path) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    // Owned by the job, since the engine reads it after this method returns.
    auto *buffer = new QBuffer(job);
    buffer->setData(m_html);
    job->reply("text/html;charset=utf-8"_ba, buffer);
}
