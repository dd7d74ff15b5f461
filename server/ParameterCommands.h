#pragma once

#include "Request.h"

// The rows that change one setting of the selected device: setup, gains, delays,
// mutes, crossover filters, output settings, phase, limiters and equalisers.
CommandRows ParameterRows();
