#pragma once

#include <QByteArray>
#include <QHash>
#include <QUrl>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineUrlSchemeHandler>

class QNetworkAccessManager;

// Pictures of a page come through the program, so that one can cost no more than a picture
// may: the engine would hold a reply of any size (a gigabyte for one hostile picture address)
// for as long as the page is shown. The view's requests for web pictures are turned into this
// scheme, whose handler fetches them with a byte cap and a deadline, and hands on only those
// whose header names a size it can read and not too many pixels.
class PictureScheme final : public QWebEngineUrlSchemeHandler
{
    Q_OBJECT
public:
    static constexpr char Name[] = "murrelin-picture";
    // Far above any goods picture or badge (a few KiB to a few hundred).
    static constexpr qint64 MaxPictureBytes = 4 * 1024 * 1024;
    // The engine decodes a picture whole, whatever size it is shown at: a 48 KiB PNG that
    // declares 20000 x 20000 pixels takes it 2 GiB. Goods pictures and badges are far smaller.
    static constexpr qint64 MaxPicturePixels = 2048 * 1024;
    static constexpr int TimeoutSeconds = 20;

    explicit PictureScheme(QObject *parent);

    // The address the engine is sent to for the web picture at `url`.
    QUrl redirected(const QUrl &url);

    void requestStarted(QWebEngineUrlRequestJob *job) override;

private:
    QNetworkAccessManager *m_network;
    QHash<quint64, QUrl> m_waiting; // picture addresses handed out, not asked for yet
    quint64 m_serial = 0;
};

// Sends every request for a web picture through the picture scheme. The engine asks it on
// the user-interface thread, where the scheme's handler runs too.
class PictureRequestGate final : public QWebEngineUrlRequestInterceptor
{
public:
    PictureRequestGate(PictureScheme *scheme, QObject *parent);
    void interceptRequest(QWebEngineUrlRequestInfo &info) override;

private:
    PictureScheme *m_scheme;
};
