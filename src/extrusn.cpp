// Extrusion to triangle mesh.
#include "pov.h"

void do_Extrusion(SFNode*) {}
