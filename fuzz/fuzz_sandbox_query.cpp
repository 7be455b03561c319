// The sandbox is a network peer too: any client may send it any query, and whatever comes
// is written readably into the request log.

#include "fuzzinput.h"

#include "querystring.h"

using namespace Qt::StringLiterals;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = InputBytes(data, size);

    // Empty pieces are left out of the count: "a&&b" splits into three pieces but counts as two.
    qsizetype pieces = 0;
    for (const QByteArray &piece : bytes.split('&'))
        pieces += piece.isEmpty() ? 0 : 1;
    for (const PlusSign plus : { PlusSign::Space, PlusSign::Literal }) {
        QueryPairs pairs;
        const bool complete = ParseQuery(bytes, plus, &pairs, 8);
        // The limit passed in is eight, so nine non-empty pieces must give false and still leave
        // exactly eight pairs.
        FUZZ_CHECK(complete == (pieces <= 8) && pairs.size() == qMin<qsizetype>(pieces, 8),
            QString::number(pairs.size()));
        const Params params(pairs);
        // Where a name repeats, the first value has to win: "a=1&a=2" must give 1 for a.
        if (!pairs.isEmpty())
            FUZZ_CHECK(params.bytes(pairs.first().first) == pairs.first().second, QString());

        const QByteArray decoded = PercentDecode(bytes, plus);
        // An escape such as %41 turns three bytes into one, and nothing may grow.
        FUZZ_CHECK(decoded.size() <= bytes.size(), QString());
        if (!bytes.contains('%') && (plus == PlusSign::Literal || !bytes.contains('+')))
            FUZZ_CHECK(decoded == bytes, QString());
    }

    const QString printable = PrintableBytes(bytes);
    // This category holds tab and line feed too, so neither may come through as it is.
    for (const QChar c : printable) {
        FUZZ_CHECK(c.category() != QChar::Other_Control, printable);
    }
    return 0;
}
