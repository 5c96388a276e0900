// The tonebook program as the machine runs it.
#pragma once

#include "dosrt/context.h"
#include "editor/mainscreen.h"
#include "pc/dos/dos.h"
#include "pcxherc/pcxherc.h"
#include "title/title.h"
#include "tool/tool.h"

// The globals of every subsystem linked into tonebook: the editor's, the
// toolkit's, the title's and the picture reader's.
using TonebookContext = dosrt::Context<tb, tk, tt, ih>;

pc::Program tonebook_program();
