#pragma once

#include <QtGlobal>

// Makes closing the connected socket send a reset instead of an orderly end.
void ResetOnClose(qintptr socketDescriptor);
