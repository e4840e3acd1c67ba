// The declared form of the file (-d NAME): the objects as `#declare NAME = union { ... }`,
// the rest of the scene only where NAME_NO_SCENE is not declared.
#pragma once

#include <string_view>

// What is wrong with NAME as the name of the declared objects: it must be a POV-Ray
// identifier, not a reserved word, and leave room for NAME_NO_SCENE; null when it is good.
const char* declared_name_problem(std::string_view name);

// Whether the file is written in the declared form.
bool declaring();

// The file's first lines: the version kept for an includer, and the global settings of the
// scene.
void write_declared_opening(bool utf8);
// The end of the declared union and the start of the scene part: the object itself in a
// union with the scene's lights when there are any.
void write_declared_objects_end(bool scene_lights);
// The end of the scene part and the includer's version back.
void write_declared_closing();
