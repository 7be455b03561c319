#pragma once

#include <QRect>
#include <QtMath>

// Window geometry is designed in twips (1/1440 inch); pixels follow the screen's
// logical DPI so the windows keep their proportions on high-DPI screens.
constexpr int TwipsPerInch = 1440;

inline int TwipsToPixels(int twips, qreal logicalDpi)
{
    return qRound(twips * logicalDpi / TwipsPerInch);
}

inline int PixelsToTwips(int pixels, qreal logicalDpi)
{
    return logicalDpi > 0 ? qRound(pixels * TwipsPerInch / logicalDpi) : 0;
}

inline QRect TwipsRect(int left, int top, int width, int height, qreal logicalDpi)
{
    return QRect(TwipsToPixels(left, logicalDpi), TwipsToPixels(top, logicalDpi),
        TwipsToPixels(width, logicalDpi), TwipsToPixels(height, logicalDpi));
}
