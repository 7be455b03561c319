// Stands in for the web browser in tests: appends each argument, one to a line, to the
// file named by MURRELIN_BROWSER_RECORD, so a test can tell one argument from several.
#include <cstdio>
#include <cstdlib>

int main(int argc, char *argv[])
{
    const char *path = std::getenv("MURRELIN_BROWSER_RECORD");
    if (!path)
        return 2;
    std::FILE *file = std::fopen(path, "ab");
    if (!file)
        return 3;
    for (int i = 1; i < argc; ++i)
        std::fprintf(file, "%s\n", argv[i]);
    std::fclose(file);
    return 0;
}
