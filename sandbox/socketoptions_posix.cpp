#include "socketoptions.h"

#include <sys/socket.h>

void ResetOnClose(qintptr socketDescriptor)
{
    // A zero linger time makes close() send RST instead of FIN.
    linger option {};
    option.l_onoff = 1;
    option.l_linger = 0;
    ::setsockopt(int(socketDescriptor), SOL_SOCKET, SO_LINGER, &option, sizeof option);
}
