// A header in a sub-folder of the public headers (see planted.h).
#pragma once

#include "zyvel/planted.h"

int InsideSubfolder(const char* name, int count);
