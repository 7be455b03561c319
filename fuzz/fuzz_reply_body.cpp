// Every reply body is decoded by the charset it declares, in its Content-Type or its XML
// declaration: both come from the peer. Memory errors, undefined behaviour and leaks are
// what is looked for here.

#include "fuzzinput.h"

#include "platform/httpfetch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = InputBytes(data, size);
    const qsizetype cut = bytes.indexOf('\0');
    const QByteArray contentType = cut < 0 ? QByteArray() : bytes.left(cut);
    const QByteArray body = cut < 0 ? bytes : bytes.mid(cut + 1);
    DecodeReplyBody(body, contentType);
    return 0;
}
