#include "download/player_rules.h"
