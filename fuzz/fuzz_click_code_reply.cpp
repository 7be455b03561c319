// The click-code reply: its RESULT is read back exactly as it was written.

#include "fuzzinput.h"
#include "replywriter.h"

#include "search/replies.h"

using namespace Qt::StringLiterals;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::optional<QString> result = ReadClickCodeResult(InputText(InputBytes(data, size)));
    if (!result || result->isEmpty())
        return 0;
    const QString written = u"<CODERESULT>"_s + XmlElement("RESULT", *result) + u"</CODERESULT>"_s;
    FUZZ_CHECK(ReadClickCodeResult(written) == result, written);
    return 0;
}
