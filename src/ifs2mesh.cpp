// IndexedFaceSet to triangle mesh.
#include "pov.h"

void do_IndexedFaceSet(SFNode*) {}
