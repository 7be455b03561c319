#include "startup/mainload.h"

int main(int argc, char *argv[])
{
    return RunMurrelin(argc, argv);
}
