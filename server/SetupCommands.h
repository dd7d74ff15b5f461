#pragma once

#include "Request.h"

// The rows that manage the link rather than a setting: read the settings pages,
// select a device, scan all device ids, probe the selected device.
CommandRows SetupRows();
