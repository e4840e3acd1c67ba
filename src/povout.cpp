// Writers of Transforms, Viewpoints, primitive shapes, grouping nodes, Shapes and
// Materials.
#include "pov.h"

void do_Appearance(SFNode*) {}
void do_Box(SFNode*) {}
void do_Collision(SFNode*) {}
void do_Cone(SFNode*) {}
void do_Cylinder(SFNode*) {}
void do_Group(SFNode*) {}
void do_Inline(SFNode*) {}
void do_Material(SFNode*) {}
void do_Shape(SFNode*) {}
void do_Sphere(SFNode*) {}
void do_Transform(SFNode*) {}
void do_Viewpoint(SFNode*) {}

bool write_viewpoint_camera() { return false; }
