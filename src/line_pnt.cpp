// IndexedLineSet and PointSet to cylinders and spheres.
#include "pov.h"

void do_IndexedLineSet(SFNode*) {}
void do_PointSet(SFNode*) {}
