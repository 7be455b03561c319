#pragma once

#include <QByteArray>
#include <QString>
#include <QWebEngineUrlSchemeHandler>

// Serves the written document from memory; only the newest one is kept.
class WrittenPageScheme final : public QWebEngineUrlSchemeHandler
{
public:
    // The scheme of written documents; the page scripts only act on documents under it.
    static constexpr char Name[] = "murrelin-page";

    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;

    void setDocument(const QString &path, const QByteArray &html);
    void requestStarted(QWebEngineUrlRequestJob *job) override;

private:
    QString m_path;
    QByteArray m_html;
};
