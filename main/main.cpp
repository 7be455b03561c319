#include "settings/screenreaderaccess.h"
#include "startup/mainload.h"

int main(int argc, char *argv[])
{
    OpenPagesToScreenReaders(); // before the engine starts: it reads the environment once
    return RunMurrelin(argc, argv);
}
