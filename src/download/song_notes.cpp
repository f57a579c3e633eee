#include "download/song_notes.h"
