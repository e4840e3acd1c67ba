// Animation (-a): the TimeSensors whose fraction drives interpolators whose values, sent
// along ROUTEs, drive fields of the scene, written as POV-Ray expressions of `clock`,
// which is VRML time in seconds from the moment the file is loaded.
//
// A TimeSensor's fraction and each interpolator's keys and values are written once,
// before the objects, as pieces of its value between keys behind tests of the fraction;
// every driven field is a declared value (Quarzel_vN; a rotation as a transform), which
// the node writers take in place of the field's number. A TimeSensor whose interpolators
// hold many keys has them in key files beside the POV-Ray file (keyfiles.h), which a
// frame reads one of. A Transform with a driven field declares its frame
// (Quarzel_frameN) where the walk meets it; the objects below it write their matrix
// relative to it, followed by the frame.
#pragma once

#include <string>

struct Scene;
struct SFNode;

// -a: the scene is written as an animation.
extern bool animate;

// The chains of the scene's ROUTEs that animate something, found before the walk (with
// -v notes on those left out, and warnings on bad keys and times); none without -a. The
// driven fields hold their values at clock 0 until restore_file_values().
// The key files are planned for the POV-Ray file's name (none for a null name).
void survey_animation(const Scene& scene, const char* pov_name);
// The driven fields take their values at clock 0 for the walk; this puts the file's back.
void restore_file_values();
// Whether anything is animated.
bool animated();
// The declarations of the sensors' fractions, the interpolators and the driven values,
// before the objects.
void write_animation_values();
// The key files, after the POV-Ray file; false after the message when one cannot be
// written.
bool write_key_files(const Scene& scene, const char* pov_name);
// The declared name of a driven field of a node, or null when the field is not driven.
const char* driven_value(const SFNode* node, const char* field);
// A field of a node that has driven ones, as the Transform and Viewpoint expressions
// take it: the driven value's name, or the file's value (rotations as quaternions).
void write_animated_value(SFNode* node, const char* field);
// A rotation field of a node that has driven ones, as POV-Ray transformations.
void write_animated_turn(SFNode* node, const char* field);
// The own transformation of a Transform with driven fields, as POV-Ray transformations.
void write_moving_transformation(SFNode* transform);
// The number of the next moving frame or view declared in the walk, from 1.
int next_frame_number();

// The animation's length in seconds, and whether it loops.
double animation_length();
bool animation_loops();
// The .ini file that renders the frames: the POV-Ray file's name with .ini for its
// extension, and its text.
std::string ini_name(const std::string& pov_name);
std::string ini_text(const std::string& pov_name);
