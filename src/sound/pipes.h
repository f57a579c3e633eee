// State of the sound output pipes. It lives with the options store, which
// saves the output device with the general options.
#pragma once

#include "options/options_store.h"
