#pragma once

#include <QString>

// In-page action links of the form "http://[key=value]".
// Returns the value of the first group whose key equals `key` (both compared in lower
// case), running to the first "]" after its "="; the value comes back in lower case.
// Empty when no group with that key is closed by a "]".
QString LinkParam(const QString &address, const QString &key);
