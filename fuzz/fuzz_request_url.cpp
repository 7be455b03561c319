// Addresses come from replies and settings and go out through RequestUrl: whatever they
// hold, what is sent must be plain printable ASCII.

#include "fuzzinput.h"

#include "platform/httpfetch.h"

using namespace Qt::StringLiterals;

namespace {

void Check(const QString &address)
{
    const QByteArray sent = RequestUrl(address).toEncoded();
    for (const char c : sent) {
        FUZZ_CHECK(c > 0x20 && c < 0x7F, address + u" goes out as "_s + QString::fromLatin1(sent));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = InputBytes(data, size);
    Check(InputText(bytes));
    Check(InputUnits(bytes));
    return 0;
}
