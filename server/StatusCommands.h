#pragma once

#include "Request.h"

// The client's notes (message, user name, close) and the status check.
CommandRows StatusRows();
