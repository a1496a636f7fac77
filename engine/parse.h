// Subject and part-number parsing of header lines.
#pragma once

#include "structs.h"

void parse(char* buf, FInfo expectedInfo, Fnames& fInfo, int& fnamefound);
void parse4part(char* buf, Fnames& fInfo);
void parse4name(char* buf, char* fname);
