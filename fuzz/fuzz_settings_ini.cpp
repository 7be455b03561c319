// ReadIni reads the person's settings file, which may hold anything: a pasted binary, a
// value of megabytes, lines that never end. Whatever value it reads without a fault, written
// back the way QSettings quotes a value, must read back the same.

#include "fuzzinput.h"

#include "settings/inireader.h"

using namespace Qt::StringLiterals;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = InputBytes(data, size);
    const IniFile file = ReadIni(bytes);
    // A CR and an LF each end a line (a pair of them ends one): at most one line per byte.
    const int lines = int(bytes.count('\n') + bytes.count('\r')) + 1;
    int previous = 1;
    for (const IniEntry &entry : file.entries) {
        FUZZ_CHECK(entry.line >= previous && entry.line <= lines, entry.key);
        previous = entry.line;
        FUZZ_CHECK(!entry.items.isEmpty(), entry.key);
        // A fault is printed as it stands: it may quote the file, never a control character.
        for (const QChar c : entry.fault)
            FUZZ_CHECK(c.unicode() >= 0x20 && c.unicode() != 0x7f, entry.fault);
        if (!entry.fault.isEmpty() || entry.text.contains(QChar::ReplacementCharacter))
            continue;
        FUZZ_CHECK(!entry.text.contains(u'\n') && !entry.text.contains(u'\r'), entry.text);

        QByteArray quoted = entry.text.toUtf8();
        quoted.replace('\\', "\\\\").replace('"', "\\\"");
        const IniFile again = ReadIni("k=\"" + quoted + "\"\n");
        FUZZ_CHECK(again.entries.size() == 1 && again.entries[0].fault.isEmpty(), entry.text);
        FUZZ_CHECK(
            again.entries[0].text == entry.text, again.entries[0].text + u" for "_s + entry.text);
        FUZZ_CHECK(again.entries[0].items == QStringList { entry.text }, entry.text);
    }
    return 0;
}
