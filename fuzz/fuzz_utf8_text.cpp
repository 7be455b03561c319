// Utf8BytesToText reads every answer body of the affiliate service. Its output buffer is
// sized on "never more units than bytes"; where the bytes are strict UTF-8 it must read
// them as any UTF-8 decoder does.

#include "fuzzinput.h"

#include "requests/module1.h"

#include <QStringDecoder>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = InputBytes(data, size);
    const QString text = Utf8BytesToText(bytes);
    FUZZ_CHECK(text.size() <= bytes.size(), text);

    QStringDecoder strict(QStringDecoder::Utf8,
        QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    const QString expected = strict(bytes);
    if (!strict.hasError())
        FUZZ_CHECK(text == expected,
            QLatin1String("read ") + text + QLatin1String(", strict ") + expected);
    return 0;
}
