// -a: the key files beside the POV-Ray file, which hold the keys of one part of a
// TimeSensor's fraction's range each.
#include "keyfiles.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>

#include "pov.h"
#include "scene.h"

namespace {

// A part holds at least about this many pieces, so that a few keys make no files.
constexpr size_t LEAST_PIECES = 16;

// The name as a POV-Ray string's text; false when it has characters that cannot stand in
// one.
bool string_text(const std::string& name, std::string& text) {
  for (unsigned char c : name) {
    if (c < 0x20 || c == 0x7f) return false;
    if (c == '"' || c == '\\') text += '\\';
    text += static_cast<char>(c);
  }
  return true;
}

bool same_file(const char* a, const char* b) {
  struct stat x, y;
  return stat(a, &x) == 0 && stat(b, &y) == 0 && x.st_dev == y.st_dev && x.st_ino == y.st_ino;
}

// The key files of a sensor are this and the part's number with .inc.
std::string key_prefix(const std::string& folder, int sensor) {
  return folder + "/t" + std::to_string(sensor) + "_";
}

} // namespace

const char* const key_part_macro =
    R"(// The part that holds F: 1 and the number of the bounds B[0] < B[1] < ... at or below F.
#macro Quarzel_part(B, F)
  #local L = 0;
  #local H = dimension_size(B, 1);
  #while (L < H)
    #local M = floor((L + H) / 2);
    #if (B[M] <= F) #local L = M + 1; #else #local H = M; #end
  #end
  (L + 1)
#end
)";

std::string exact(double v) {
  char b[32];
  return std::string(b, format_number(b, v, 12));
}

std::vector<double> part_bounds(std::vector<double> starts, size_t interpolators) {
  std::vector<double> bounds;
  size_t pieces = starts.size() + interpolators;
  size_t parts = pieces / std::max(interpolators, LEAST_PIECES);
  // Only fractions from 0 to 1 are met.
  std::erase_if(starts, [](double k) { return !(k > 0 && k < 1); });
  if (parts < 2 || starts.empty()) return bounds;
  std::sort(starts.begin(), starts.end());
  std::vector<double> distinct = starts;
  distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
  // Keys that the interpolators share are the bounds themselves: each part then holds
  // one piece of each.
  if (distinct.size() < parts) return distinct;
  for (size_t k = 1; k < parts; ++k) {
    double b = starts[k * starts.size() / parts];
    if (bounds.empty() || b > bounds.back()) bounds.push_back(b);
  }
  return bounds;
}

std::string key_folder(const char* pov_name) {
  std::string folder, text;
  if (pov_name) folder = with_extension(pov_name, ".anim");
  return string_text(folder, text) ? folder : "";
}

std::string key_file(const std::string& folder, int sensor, int part) {
  return key_prefix(folder, sensor) + std::to_string(part) + ".inc";
}

void write_key_include(PovStream& s, const std::string& folder, int sensor,
                       const std::string& fraction, double start,
                       const std::vector<double>& bounds) {
  std::string text;
  string_text(key_prefix(folder, sensor), text);
  s << "  #declare Quarzel_bounds = array[" << static_cast<int>(bounds.size()) << "] {";
  for (size_t k = 0; k < bounds.size(); ++k) s << (k ? ", " : "") << exact(bounds[k]);
  s << "};\n  #declare Quarzel_keys = concat(\"" << text << "\", str((clock < " << exact(start)
    << " ? 0 : Quarzel_part(Quarzel_bounds, " << fraction << ")), 0, 0), \".inc\");\n"
    << "  #if (!file_exists(Quarzel_keys))\n"
    << "    #error concat(\"The keys of clock \", str(clock, 0, -1), \" are in \", Quarzel_keys,\n"
    << "      \", which is not found: render in the folder where the scene was converted\")\n"
    << "  #end\n"
    << "  #include Quarzel_keys\n";
}

bool open_key_file(PovStream& s, const Scene& scene, const char* pov_name,
                   const std::string& name) {
  std::string folder = name.substr(0, name.rfind('/'));
  if (::mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) {
    err("Can't write to file ", name, ": ", std::strerror(errno), "\n");
    return false;
  }
  bool same = same_file(name.c_str(), pov_name);
  if (same || is_input_file(scene, name.c_str())) {
    err("Can't write the animation's keys to ", name, ": it is ",
        same ? "the POV-Ray file" : "one of the input files", "\n");
    return false;
  }
  if (!s.open(name.c_str())) {
    err("Can't write to file ", name, ": ", std::strerror(s.error()), "\n");
    return false;
  }
  return true;
}

bool close_key_file(PovStream& s, const std::string& name) {
  if (s.close()) return true;
  err("Can't write to file ", name, ": ", std::strerror(s.error()), "\n");
  return false;
}

std::string with_extension(const std::string& name, const char* extension) {
  size_t slash = name.rfind('/');
  size_t dot = name.rfind('.');
  size_t base = slash == std::string::npos ? 0 : slash + 1;
  // A leading dot starts a hidden name, not an extension.
  if (dot == std::string::npos || dot <= base) return name + extension;
  return name.substr(0, dot) + extension;
}
