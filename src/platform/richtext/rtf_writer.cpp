#include "platform/richtext/rtf_writer.h"
