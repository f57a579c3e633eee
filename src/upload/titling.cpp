#include "upload/titling.h"
