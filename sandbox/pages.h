#pragma once

#include "catalogue.h"
#include "httpserver.h"
#include "querystring.h"

#include <QCache>

struct Settings;

// The web pages and pictures the program shows: start pages, the probe page, goods
// pictures, credit badges and the landing page of an affiliate click.
class Pages
{
public:
    Pages(const Catalogue &catalogue, const Settings &settings);

    HttpReply index() const;
    HttpReply probe() const;
    HttpReply startPage(bool advanced) const;
    HttpReply click(const Params &params) const;
    // path is what follows "/pic/", such as "2345678901.png".
    HttpReply picture(const QByteArray &name);
    // name is what follows "/newrank/", such as "s_red_1.gif".
    HttpReply badge(const QByteArray &name) const;
    HttpReply notFound(const QByteArray &path) const;

private:
    const Catalogue &m_catalogue;
    QString m_publisherId;
    QCache<qint64, QByteArray> m_pictures;
};

HttpReply HtmlReply(int status, const QString &title, const QString &body);
