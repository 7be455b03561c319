#pragma once

#include <QByteArray>
#include <QDesktopServices>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

// What the tests of links that try to leave the web view share. A test including this
// lists the header among its sources, so that it is moc'ed there.

// Stands in for the desktop: every address of these schemes handed to QDesktopServices
// lands here, and no program of this machine is started.
class DesktopRecorder final : public QObject
{
    Q_OBJECT
public:
    // Schemes of other programs, a script and local files.
    static QStringList OtherSchemes()
    {
        using namespace Qt::StringLiterals;
        return { u"x-foo"_s, u"javascript"_s, u"file"_s, u"mailto"_s };
    }

    explicit DesktopRecorder(const QStringList &schemes = OtherSchemes())
        : m_schemes(schemes)
    {
        for (const QString &scheme : m_schemes)
            QDesktopServices::setUrlHandler(scheme, this, "open");
    }
    ~DesktopRecorder() override
    {
        for (const QString &scheme : m_schemes)
            QDesktopServices::unsetUrlHandler(scheme);
    }

    QList<QUrl> opened;

public slots:
    void open(const QUrl &url) { opened << url; }

private:
    QStringList m_schemes;
};

// A script for the page's own script world: true once the frame of the page (#frame)
// holds its document with the link laid out, where the mouse can reach it.
inline QString FrameLinkReady()
{
    return QStringLiteral(
        "(function () { var f = document.getElementById('frame'); var d = f && f.contentDocument;"
        " var l = d && d.readyState === 'complete' && d.getElementById('link');"
        " return !!l && l.getBoundingClientRect().height > 0; })()");
}

// Scripts for the page's own script world: the first counts from then on the presses that
// reach the document of the page's frame (#frame), the second reads the count. Nothing
// else tells that a click in a frame arrived.
inline QString CountFramePresses()
{
    return QStringLiteral(
        "(function () { var d = document.getElementById('frame').contentDocument;"
        " window.__framePresses = 0;"
        " d.addEventListener('mousedown', function () { ++window.__framePresses; }, true);"
        " return true; })()");
}
inline QString FramePresses()
{
    return QStringLiteral("window.__framePresses");
}

// A link a test clicks: a block of the given size (a CSS length) covering where the
// mouse goes.
inline QByteArray LinkElement(const QString &href, const QString &target, const QByteArray &size)
{
    return "<a id='link' href=\"" + href.toUtf8() + "\" target='" + target.toUtf8()
        + "' style='display:block; width:" + size + "; height:" + size + "'>link</a>";
}
