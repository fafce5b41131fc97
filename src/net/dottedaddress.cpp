// SPDX-License-Identifier: GPL-3.0-or-later
#include "net/dottedaddress.h"

bool IsDottedAddress(const QString &)
{
    return false;
}
