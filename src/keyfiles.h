// -a: the key files. A TimeSensor whose interpolators hold many keys has them written
// beside the POV-Ray file NAME.pov, in the folder NAME.anim: its fraction's range cut
// into parts, the file tS_K.inc holding for each interpolator only the keys that bracket
// part K, so that a frame reads the keys of its own part alone. tS_0.inc holds the
// values before the TimeSensor starts. The POV-Ray file itself holds the values at
// clock 0, so that alone it renders time 0.
#pragma once

#include <string>
#include <vector>

class PovStream;
struct Scene;

// The bounds between the parts of a fraction's range, chosen among `starts`, the
// fractions where the interpolators' pieces begin (one for each piece but the first of
// an interpolator), so that each part holds about as many pieces: for `interpolators`
// interpolators, no part holds much fewer than their number, or than 16. Empty (one part,
// no key files) when they hold few.
std::vector<double> part_bounds(std::vector<double> starts, size_t interpolators);

// The folder for the key files of the POV-Ray file; empty when there is no POV-Ray file
// or its name cannot stand in a POV-Ray string.
std::string key_folder(const char* pov_name);
// The key file of part `part` of TimeSensor `sensor`.
std::string key_file(const std::string& folder, int sensor, int part);

// The POV-Ray macro Quarzel_part(B, F), which that text calls: the number of the part
// that holds F between the bounds B.
extern const char* const key_part_macro;
// The POV-Ray text that reads the key file of the part that holds the fraction
// `fraction` (before `start`, part 0), or stops with a message when it is not found.
void write_key_include(PovStream& s, const std::string& folder, int sensor,
                       const std::string& fraction, double start,
                       const std::vector<double>& bounds);

// Opens a key file for writing, making its folder if need be; never over the POV-Ray file
// or a file that was read. False after the message.
bool open_key_file(PovStream& s, const Scene& scene, const char* pov_name, const std::string& name);
// Closes it; false after the message when it could not be written.
bool close_key_file(PovStream& s, const std::string& name);

// The name with its extension (none in a hidden name) replaced by `extension`.
std::string with_extension(const std::string& name, const char* extension);

// Times and keys as the animation writes them: twelve significant digits, so that a
// start or a key is told from its neighbours to the hundredth of a millisecond in a day.
std::string exact(double v);
