#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// Pictures drawn pixel by pixel and encoded here, so the sandbox needs neither a display
// nor the GUI library.

// A PNG of 8-bit RGB pixels, three bytes each, row after row.
QByteArray EncodePng(int width, int height, const QByteArray &rgb);

// A GIF89a of palette indices, one byte each; palette entries are 0xRRGGBB (at most 256).
// transparent is the index drawn as see-through, or -1.
QByteArray EncodeGif(int width, int height, const QByteArray &indices,
    const QList<quint32> &palette, int transparent);

// The picture of a goods item: colours and pattern follow from the id, and its last six
// digits are drawn at the bottom so a person can tell the pictures apart.
QByteArray ItemPicturePng(qint64 id);
constexpr int ItemPictureSize = 160;

// A credit badge: `count` (1 to 5) hearts, diamonds, blue crowns or golden crowns.
enum class BadgeKind { Heart, Diamond, BlueCrown, GoldenCrown };
QByteArray CreditBadgeGif(BadgeKind kind, int count);

// The badge for a file name like "s_red_3.gif"; empty when the name is not one of the twenty.
QByteArray CreditBadgeByName(const QString &fileName);
