// The tonebook program as the machine runs it.
#pragma once

#include "pc/dos/dos.h"

pc::Program tonebook_program();
