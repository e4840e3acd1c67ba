// The output driver: the POV-Ray file's header, the union of every object, the camera
// and the headlight, and the dispatcher that hands each node to its writer.
#include "pov.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "animation.h"
#include "atmosphere.h"
#include "declared.h"
#include "extent.h"
#include "lights.h"
#include "material.h"
#include "parts.h"
#include "scene.h"
#include "texture.h"

int verbose = 0;
PovStream out;
std::vector<View_transform> view_transform_stack;
double headlight = 1.0;
bool headlight_given = false;
double line_radius = 0.05;
double point_radius = 0.05;
bool line_radius_given = false;
bool point_radius_given = false;
bool shadowless_lights = false;
int do_backface_culling = 0;
bool triangle_meshes = false;
bool frame_objects = false;
int camera_option = 0;
std::string declared_name;
const double* culling_viewpoint = nullptr;
DLList<Matrix> transformation_Stack;
int indent = 0;
const int ii = 2;
int use_transparency = 0;
Matrix* current_transformation = nullptr;
Matrix* written_transformation = nullptr;
std::string moving_frame;
double transparency = 0;
std::string finish;
SFColor* emissiveColor = nullptr;
Viewer viewer;

// write_scene also puts this text inside a block comment of the scene file, so it must not contain
// a comment terminator.
const char* const banner = "\n   quarzel, version " QUARZEL_VERSION "\n\n"
                           "   Converts VRML 2.0 scenes into POV-Ray scenes.\n\n";

// ---------------------------------------------------------------------------------------

bool PovStream::open(const char* path) {
  close();
  failed = false;
  error_code = 0;
  buffer.clear();
  // Read back too, to open the file up for the slots' text; a file that may only be
  // written keeps that text in memory.
  fd = ::open(path, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0664);
  bool readable = fd >= 0;
  if (fd < 0 && errno == EACCES) fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0664);
  if (fd < 0) error_code = errno;
  struct stat st;
  regular = readable && fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  return fd >= 0;
}

// Text collected by an earlier run is dropped here, not in close(), so a caller can read text()
// until the next open.
void PovStream::open_memory() {
  close();
  failed = false;
  buffer.clear();
  memory = true;
}

void PovStream::flush() {
  if (memory) return;
  flushed += buffer.size();
  size_t done = 0;
  while (done < buffer.size() && fd >= 0 && !failed) {
    ssize_t n = ::write(fd, buffer.data() + done, buffer.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      failed = true;
      error_code = n < 0 ? errno : EIO;
      break;
    }
    done += static_cast<size_t>(n);
  }
  buffer.clear();
}

void PovStream::drop(size_t mark) {
  buffer.resize(mark);
  --held;
  while (!marks.empty() && marks.back().at > flushed + mark) marks.pop_back();
}

void PovStream::later(int slot) {
  marks.push_back({flushed + buffer.size(), slot});
  if (!memory && !regular) pinned = true;
}

void PovStream::insert(size_t at, std::string_view text) {
  buffer.insert(at, text);
  for (Mark& m : marks)
    if (m.at > flushed + at) m.at += text.size();
}

// The slots' text put into the buffer, which holds the whole text from the first mark.
void PovStream::fill_buffer() {
  std::string whole;
  whole.reserve(buffer.size() + marks.size() * 16);
  size_t from = 0;
  for (const Mark& m : marks) {
    size_t at = static_cast<size_t>(m.at - flushed);
    whole.append(buffer, from, at - from);
    whole += fills[m.slot];
    from = at;
  }
  whole.append(buffer, from, std::string::npos);
  buffer.swap(whole);
}

// The slots' text put into the file written: from the last mark back to the first, the
// text after each mark moves on by the length of everything inserted up to it, in pieces
// from its end, so that nothing is overwritten before it has moved.
void PovStream::fill_file() {
  uint64_t end = flushed, shift = 0;
  for (const Mark& m : marks) shift += fills[m.slot].size();
  std::string piece(FLUSH_SIZE, '\0');
  auto whole = [this](ssize_t n, size_t want) {
    if (n == static_cast<ssize_t>(want)) return true;
    failed = true;
    error_code = n < 0 ? errno : EIO;
    return false;
  };
  for (size_t k = marks.size(); k-- > 0 && !failed;) {
    const Mark& m = marks[k];
    for (uint64_t top = end; top > m.at && !failed;) {
      size_t n = static_cast<size_t>(std::min<uint64_t>(piece.size(), top - m.at));
      top -= n;
      if (whole(::pread(fd, piece.data(), n, static_cast<off_t>(top)), n))
        whole(::pwrite(fd, piece.data(), n, static_cast<off_t>(top + shift)), n);
    }
    const std::string& text = fills[m.slot];
    shift -= text.size();
    if (!failed)
      whole(::pwrite(fd, text.data(), text.size(), static_cast<off_t>(m.at + shift)), text.size());
    end = m.at;
  }
}

bool PovStream::close() {
  bool opened_up = !marks.empty() && !memory && !pinned;
  if (!marks.empty() && !opened_up) fill_buffer();
  pinned = false;
  if (memory) {
    memory = false;
    marks.clear();
    held = 0;
    return true;
  }
  if (fd >= 0) {
    flush();
    if (opened_up && !failed) fill_file();
    if (::close(fd) != 0 && !failed) {
      failed = true;
      error_code = errno;
    }
    fd = -1;
  }
  marks.clear();
  flushed = 0;
  held = 0;
  return !failed;
}

// With column vectors the product applies b first and then a, so a child's local matrix belongs on
// the right of its parent's.
Matrix multiply(const Matrix& a, const Matrix& b) {
  Matrix p;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) {
      double sum = 0;
      for (int k = 0; k < 4; ++k) sum += a.at(r, k) * b.at(k, c);
      p.at(r, c) = sum;
    }
  return p;
}

// The translation comes last and the fourth row is left out, as POV-Ray takes it to be 0 0 0 1.
// The identity moved by (5,6,7) gives "matrix <1,0,0,0,1,0,0,0,1,5,6,7>".
PovStream& operator<<(PovStream& s, const Matrix* m) {
  s << "matrix <";
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 3; ++r) {
      s << m->at(r, c);
      if (!(c == 3 && r == 2)) s << ',';
    }
  return s << '>';
}

uint64_t objects_written = 0;

PovStream& operator<<(PovStream& s, Placed p) {
  if (!p.frame) ++objects_written;
  static const Matrix identity;
  bool still = std::equal(p.m->m, p.m->m + 16, identity.m);
  if (!still || (!p.frame && moving_frame.empty()))
    s << p.m << moving_frame;
  else if (!moving_frame.empty())
    s << std::string_view(moving_frame).substr(1);
  return p.frame && (!still || !moving_frame.empty()) ? s << ' ' : s;
}

namespace {

// The number as POV-Ray reads it back from the file.
double as_written(double v) {
  char b[32];
  // Formatting keeps six significant digits, so 1.0000001 is written as "1" and comes back as
  // exactly 1.
  int n = format_number(b, v);
  double r = 0;
  std::from_chars(b, b + n, r);
  return r;
}

// Takes the cross product of the edges from b to a and from b to c; its squared length is zero
// when the corners are collinear or two coincide. For (0,0,0), (1,0,0), (2,0,0) the edges are
// (-1,0,0) and (1,0,0), the product is 0 and the triangle is not kept. A NaN compares unequal to
// 0, so such a triangle counts as kept.
bool keeps(const double* a, const double* b, const double* c) {
  double u[3], v[3];
  for (int i = 0; i < 3; ++i) {
    u[i] = a[i] - b[i];
    v[i] = c[i] - b[i];
  }
  double x = u[1] * v[2] - u[2] * v[1], y = u[2] * v[0] - u[0] * v[2],
         z = u[0] * v[1] - u[1] * v[0];
  return x * x + y * y + z * z != 0;
}

// "<x,y,z>" read back into numbers.
bool parse_vector(std::string_view t, double* v) {
  const char* p = t.data();
  const char* end = p + t.size();
  // Separators are skipped before each number, and whatever follows the third is ignored. On
  // failure v may be partly filled, so callers must not use it.
  for (int i = 0; i < 3; ++i) {
    while (p < end && (*p == '<' || *p == ',' || *p == ' ')) ++p;
    auto r = std::from_chars(p, end, v[i]);
    if (r.ec != std::errc()) return false;
    p = r.ptr;
  }
  return true;
}

} // namespace

bool povray_keeps_triangle(std::string_view a, std::string_view b, std::string_view c) {
  double p[3], q[3], r[3];
  // A corner that can't be read as three numbers gives no ground for dropping the triangle, so it
  // is kept.
  if (!parse_vector(a, p) || !parse_vector(b, q) || !parse_vector(c, r)) return true;
  return keeps(p, q, r);
}

bool povray_keeps_triangle(const double* a, const double* b, const double* c) {
  double p[3], q[3], r[3];
  for (int i = 0; i < 3; ++i) {
    // Rounding comes before the test because distinct corners can merge in the file: x values 1
    // and 1.0000001 are both written as 1.
    p[i] = as_written(a[i]);
    q[i] = as_written(b[i]);
    r[i] = as_written(c[i]);
  }
  return keeps(p, q, r);
}

bool povray_keeps_read_triangle(const double* a, const double* b, const double* c) {
  return keeps(a, b, c);
}

// The negative x turns POV-Ray's left-handed camera into the right-handed one that VRML
// coordinates need; without it the picture would be mirrored.
const char* const camera_right = "right -x*image_width/image_height";

void write_camera_angle(double degrees) {
  char b[32];
  write_camera_angle(std::string_view(b, format_number(b, degrees)));
}

void write_camera_angle(std::string_view degrees) {
  out << "2*degrees(atan(tan(radians(" << degrees << ")/2)*max(1,image_width/image_height)))";
}

double in_range(double value, double lo, double hi, const char* node, const char* field) {
  // NaN and both infinities become lo, so even +infinity does not end up at hi. NaN also differs
  // from v in the test below and is reported like other replaced values.
  double v = std::isfinite(value) ? std::clamp(value, lo, hi) : lo;
  if (v != value && verbose) {
    if (std::isfinite(hi))
      err("Warning: ", node, " ", field, " ", value, " is outside ", lo, " to ", hi, "; ", v,
          " is used\n");
    else
      err("Warning: ", node, " ", field, " ", value, " is below ", lo, "; ", v, " is used\n");
  }
  return v;
}

void clamp_colour(const double* in, double* c) {
  // Infinite parts become 0 as well, not 1. Each part is read before it is written, so `in` and
  // `c` may be the same array.
  for (int i = 0; i < 3; ++i) c[i] = std::isfinite(in[i]) ? std::clamp(in[i], 0.0, 1.0) : 0.0;
}

std::string comment_safe(std::string_view text) {
  std::string s;
  s.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    s.push_back(text[i]);
    // Looking at each neighbouring pair of the source also splits overlapping marks: the three
    // characters slash, star, slash come out with a blank after each of the first two.
    if (i + 1 < text.size() &&
        ((text[i] == '/' && text[i + 1] == '*') || (text[i] == '*' && text[i + 1] == '/')))
      s.push_back(' ');
  }
  return s;
}

// ---------------------------------------------------------------------------------------

namespace {

// The header comment's lines from the first top-level WorldInfo.
void write_world_info(const std::vector<SFNode*>& nodes) {
  for (SFNode* n : nodes) {
    if (std::strcmp(n->type_name, "WorldInfo") != 0) continue;
    auto* title = static_cast<SFString*>(find_field(n, "title")->value);
    auto* info = static_cast<MFString*>(find_field(n, "info")->value);
    out << "  Title: " << comment_safe(title->value) << "\n";
    out << "  other info:\n";
    for (int k = 0; k < info->count; ++k) out << "    " << comment_safe(info->values[k]) << "\n";
    return;
  }
}

void write_default_camera() {
  // This brace closes the union opened by write_scene, so no object may be written after it.
  out << "}\n\n";
  out << "// Note that the camera used here defines a right-handed universe\n\n";
  out << "camera {\n";
  for (const char* line :
       {"location <0,0,10>\n", "look_at <0,0,0>\n", "sky <0,1,0>\n", "up <0,1,0>\n"})
    out.blanks(indent) << line;
  out.blanks(indent) << camera_right << "\n";
  out.blanks(indent) << "angle ";
  write_camera_angle(45);
  out << "\n}\n\n";
}

// The file's first lines: the POV-Ray version and the global settings.
void write_global_settings(bool utf8) {
  if (declaring()) {
    write_declared_opening(utf8);
    return;
  }
  out << "#version 3.7;\nglobal_settings { assumed_gamma 2.2";
  if (utf8) out << " charset utf8";
  out << " }\n\n";
}

// Before anything is written: the written view's camera, which -c chooses among the
// Viewpoints, and whether -f frames the objects (only when there is no Viewpoint: the
// camera is then far along +z, as far as the Billboards can tell). False, after the
// message, when -c names a Viewpoint that is not there.
bool survey_views(const Survey& survey, const char* vrml_name, bool& framing) {
  int viewpoints = survey.viewpoints;
  viewer = survey.view;
  if (camera_option > viewpoints) {
    Msg count;
    if (viewpoints == 0)
      count << "no Viewpoint";
    else
      count << viewpoints << (viewpoints == 1 ? " Viewpoint" : " Viewpoints");
    err("Can't take the camera from Viewpoint ", camera_option, ": ", vrml_name, " has ",
        count.text, "\n");
    return false;
  }
  framing = frame_objects && viewpoints == 0;
  if (framing) viewer = Viewer{{0, 0, 1}, {0, 1, 0}, true};
  return true;
}

// The camera written: where it stands and what it looks at, as written in the file, and
// in the scene's coordinates, with its field of view in degrees across the smaller side.
struct Camera {
  std::string at, aim;
  double location[3] = {0, 0, 10}; // VRML's default camera
  double angle = 45;
};

// The closing of the union and the camera: the Viewpoint's, -f's framing or VRML's
// default.
Camera write_camera(bool framing) {
  Camera c;
  if (write_viewpoint_camera()) {
    c.at = "<0,0,0>";
    c.aim = "<0,0,-1>";
    const View_transform* v = written_viewpoint();
    for (int i = 0; i < 3; ++i) c.location[i] = v->placement.at(i, 3);
    c.angle = v->angle;
  } else if (framing && write_framing_camera(c.aim, c.location)) {
    c.at = "Quarzel_camera";
  } else {
    write_default_camera();
    c.at = "<0,0,10>";
    c.aim = "<0,0,0>";
  }
  return c;
}

// The headlight is VRML's: a light from the viewer along the direction of view, which
// casts no shadows. POV-Ray draws no highlights from a shadowless light, so a light at
// the eye adds them, and the same light, negative and shadowless, takes its light away
// again: what the camera sees it lights without shadows, so the two cancel but for the
// highlights, which lie about where the headlight's would.
void write_headlight(const Camera& camera) {
  out << "light_source { " << camera.at << " rgb " << headlight << "*<1,1,1> parallel point_at "
      << camera.aim << " shadowless }\n";
  out << "// the headlight's highlights\n";
  out << "light_source { " << camera.at << " rgb " << headlight << "*<1,1,1> }\n";
  out << "light_source { " << camera.at << " rgb -" << headlight << "*<1,1,1> shadowless }\n\n";
}

// Everything after the header: the objects, then the camera, the lights, the sky and the
// global settings.
void write_scene(const std::vector<SFNode*>& nodes, const char* vrml_name, bool framing,
                 bool utf8) {
  write_global_settings(utf8);
  out << "/*\n\n  Created from \"" << vrml_name << "\" by\n" << banner;
  write_world_info(nodes);
  out << "\n*/\n\n";
  static Matrix identity;
  identity = Matrix();
  current_transformation = &identity;
  written_transformation = &identity;
  moving_frame.clear();
  write_animation_values();
  if (declaring())
    out << "#declare " << declared_name << " = union {\n";
  else
    out << "union {\n";
  indent = ii;
  for (size_t i = 0; i < nodes.size(); ++i) {
    if (i + prefetch_ahead < nodes.size()) prefetch_node(nodes[i + prefetch_ahead]);
    do_node(nodes[i]);
  }
  if (declaring()) write_declared_objects_end(has_scene_lights());
  write_scene_lights();
  Camera camera = write_camera(framing);
  fill_line_point_radii(camera.location, camera.angle);
  if (headlight > 0 && headlight_wanted()) write_headlight(camera);
  write_atmosphere();
  write_ambient_light();
  if (declaring()) write_declared_closing();
  indent = 0;
}

} // namespace

// Whether the output path names one of the files that were read.
bool is_input_file(const Scene& scene, const char* pov_name) {
  struct stat st;
  if (stat(pov_name, &st) != 0) return false;
  for (const FileId& f : scene.files_read)
    if (f.device == st.st_dev && f.inode == st.st_ino) return true;
  return false;
}

namespace {

// The .ini file beside the POV-Ray file that renders the animation's frames; false, after
// the message, when it cannot be written. It never takes the place of an input file or
// of the POV-Ray file itself.
bool write_ini(const Scene& scene, const char* pov_name) {
  std::string name = ini_name(pov_name);
  struct stat a, b;
  bool same = stat(name.c_str(), &a) == 0 && stat(pov_name, &b) == 0 && a.st_dev == b.st_dev &&
              a.st_ino == b.st_ino;
  if (same || is_input_file(scene, name.c_str())) {
    err("Can't write the animation's settings to ", name, ": it is ",
        same ? "the POV-Ray file" : "one of the input files", "\n");
    return false;
  }
  PovStream ini;
  if (!ini.open(name.c_str())) {
    err("Can't write to file ", name, ": ", std::strerror(ini.error()), "\n");
    return false;
  }
  ini << ini_text(pov_name);
  if (!ini.close()) {
    err("Can't write to file ", name, ": ", std::strerror(ini.error()), "\n");
    return false;
  }
  return true;
}

} // namespace

int do_POV_output(const Scene& scene, const char* vrml_name, const char* pov_name) {
  // The state of an earlier run in the same process is forgotten.
  verbose = scene.verbose ? 1 : 0;
  reset_material();
  reset_textures(pov_name, scene);
  reset_lights();
  reset_atmosphere();
  view_transform_stack.clear();
  transformation_Stack.empty();
  indent = 0;
  transparency = 0;
  culling_viewpoint = nullptr;
  const std::vector<SFNode*>& nodes = scene.nodes;
  bool framing = false;
  survey_animation(scene, pov_name);
  struct FileValues {
    ~FileValues() { restore_file_values(); }
  } file_values;
  if (do_backface_culling) {
    SFNode* first = nodes.empty() ? nullptr : nodes.front();
    if (!first || std::strcmp(first->type_name, "Viewpoint") != 0) {
      err("If backface culling is to be done, the first node must be Viewpoint.\n");
      return 1;
    }
  }
  if (!plan_parts(scene, vrml_name)) return 1;
  Survey survey = survey_scene(nodes, camera_option > 0 ? camera_option - 1 : 0);
  if (!survey_views(survey, vrml_name, framing)) return 1;
  // Faces turned away from the camera are left out.
  if (do_backface_culling) culling_viewpoint = viewer.position;
  if (!pov_name) {
    out.open_memory(); // the text stays in `out` for the caller
  } else if (is_input_file(scene, pov_name)) {
    err("Can't write to file ", pov_name, ": it is one of the input files\n");
    return 1;
  } else if (!out.open(pov_name)) {
    err("Can't write to file ", pov_name, ": ", std::strerror(out.error()), "\n");
    return 1;
  }
  // A run that ends in the middle of the file leaves no half-written scene.
  static std::string unfinished;
  unfinished = pov_name ? pov_name : "";
  quit_cleanup = [] {
    if (unfinished.empty() || !out.is_open()) return;
    out.close();
    // Only a plain file is removed, never a device or the target of a link.
    struct stat st;
    if (lstat(unfinished.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::unlink(unfinished.c_str());
  };
  set_light_locations(std::move(survey.light_places));
  reset_extent(framing || has_light_locations() ||
               (!(line_radius_given && point_radius_given) && survey.lines_or_points));
  write_scene(nodes, vrml_name, framing, survey.utf8_text);
  quit_cleanup = nullptr;
  if (!out.close()) {
    err("Can't write to file ", pov_name, ": ", std::strerror(out.error()), "\n");
    return 1;
  }
  if (!pov_name || !animated()) return 0;
  bool ini = write_ini(scene, pov_name);
  return write_key_files(scene, pov_name) && ini ? 0 : 1;
}

void do_node(SFNode* node) {
  if (place_part(node)) return;
  switch (node_type(node)) {
  case NodeType::Anchor: return do_Group(node);
  case NodeType::Appearance: return do_Appearance(node);
  case NodeType::Background: return do_Background(node);
  case NodeType::Billboard: return do_Billboard(node);
  case NodeType::Box: return do_Box(node);
  case NodeType::Collision: return do_Collision(node);
  case NodeType::Cone: return do_Cone(node);
  case NodeType::Cylinder: return do_Cylinder(node);
  case NodeType::DirectionalLight: return do_DirectionalLight(node);
  case NodeType::ElevationGrid: return do_ElevationGrid(node);
  case NodeType::Extrusion: return do_Extrusion(node);
  case NodeType::Fog: return do_Fog(node);
  case NodeType::Group: return do_Group(node);
  case NodeType::IndexedFaceSet: return do_IndexedFaceSet(node);
  case NodeType::IndexedLineSet: return do_IndexedLineSet(node);
  case NodeType::Inline: return do_Inline(node);
  case NodeType::LOD: return do_LOD(node);
  case NodeType::Material: return do_Material(node);
  case NodeType::NavigationInfo: return do_NavigationInfo(node);
  case NodeType::PointLight: return do_PointLight(node);
  case NodeType::PointSet: return do_PointSet(node);
  case NodeType::Shape: return do_Shape(node);
  case NodeType::Sphere: return do_Sphere(node);
  case NodeType::SpotLight: return do_SpotLight(node);
  case NodeType::Switch: return do_Switch(node);
  case NodeType::Text: return do_Text(node);
  case NodeType::Transform: return do_Transform(node);
  case NodeType::Viewpoint: return do_Viewpoint(node);
  case NodeType::WorldInfo: return;
  case NodeType::other: // X3D's geometry beyond VRML97's, by name
    if (const GeometryKind* g = geometry_kind(node->type_name)) return g->write(node);
    break;
  default: break;
  }
  if (verbose) out_msg("No POV output for node ", node->type_name, "; contents ignored.\n");
}
