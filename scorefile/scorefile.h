// Score files: the name prompt and saving, the drive prompt, the file
// picker and loading.
#pragma once

int xgets(char* name);
void save();
void exec_err(int n);
void load();
void ffload();
