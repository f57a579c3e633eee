#include "download/title_version.h"
