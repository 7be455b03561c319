/*
 * Takes the three characters after the nine of the HTTP/1.1 prefix; if they are no number the
 * result is 0 too.
 */
#include "rawclient.h"

int StatusOf(const QByteArray &response)
{
    return response.startsWith("HTTP/1.1 ") ? response.mid(9, 3).toInt() : 0;
}
