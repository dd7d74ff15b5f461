#pragma once

#include "Request.h"

// The "CLIEN" rows: read the stored settings pages back as reply lines. They
// never touch the serial port.
CommandRows ReadbackRows();
