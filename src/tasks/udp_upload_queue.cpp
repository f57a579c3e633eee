#include "tasks/udp_upload_queue.h"
