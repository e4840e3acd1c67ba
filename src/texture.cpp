// Textures: ImageTexture urls resolved like Inline urls and their images checked,
// PixelTexture images written as PNG files, TextureTransform as a pigment matrix.
#include "texture.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "imagefile.h"
#include "pov.h"
#include "scene.h"
#include "urls.h"

namespace {

// What a texture node gave, kept per node: a node used by several Shapes is read, and
// warned about, once.
struct Known {
  bool usable;
  TextureImage image;
};
std::unordered_map<const SFNode*, Known> known;
std::string pov_file;   // the POV-Ray file's name; empty when written to memory
int pixel_textures = 0; // PixelTexture images written so far

// The number as POV-Ray reads it back from the file.
double as_written(double v) {
  char b[32];
  return std::strtod(std::string(b, format_number(b, v)).c_str(), nullptr);
}

// The file name as a POV-Ray string literal.
std::string pov_string(const std::string& name) {
  std::string s = "\"";
  for (char c : name) {
    if (c == '"' || c == '\\') s += '\\';
    s += c;
  }
  return s + '"';
}

void take(TextureImage& image, const ImageInfo& info, const std::string& path) {
  image.file = pov_string(path);
  image.keyword = image_keyword(info.kind);
  image.grey = info.grey;
  image.alpha = info.alpha;
}

// The local file an image url names, resolved against the file that holds the node;
// `why` says why there is none.
std::string local_path(const char* url, const std::string& holder, const char*& why) {
  why = nullptr;
  std::string path;
  if (std::strncmp(url, "file://", 7) == 0)
    path = url + 7;
  else if (std::strstr(url, "://") || std::strncmp(url, "urn:", 4) == 0)
    why = "not a local file";
  else
    path = resolve_url(url, holder);
  if (!why && path.empty()) why = "an empty url";
  return path;
}

// Files a PixelTexture image must never replace: every file the run read and every image
// an ImageTexture or a Background of the scene names, there or not (a PixelTexture's image
// must not stand in for a missing one). Gathered when the first PixelTexture image is
// written.
std::vector<FileId> kept_files;
std::unordered_set<std::string> kept_names;
const Scene* scene = nullptr; // the run's scene, until its files are gathered

std::string normal_name(const std::string& path) {
  std::error_code e;
  std::filesystem::path a = std::filesystem::absolute(path, e);
  return e ? path : a.lexically_normal().string();
}

void keep_images(const SFNode* node, std::unordered_set<const SFNode*>& seen);

// The images a url field of the node names, whether they are there or not.
void keep_urls(const SFNode* node, const char* field) {
  const MFString* urls = field::list<MFString>(const_cast<SFNode*>(node), field);
  for (int i = 0; i < urls->count; ++i) {
    const char* why;
    std::string path = local_path(urls->values[i], node->holder ? node->holder : "", why);
    struct stat st;
    if (!why) kept_names.insert(normal_name(path));
    if (!why && stat(path.c_str(), &st) == 0) kept_files.push_back({st.st_dev, st.st_ino});
  }
}

bool is_kept(const std::string& path) {
  if (scene) {
    kept_files = scene->files_read;
    std::unordered_set<const SFNode*> seen;
    for (SFNode* node : scene->nodes) keep_images(node, seen);
    scene = nullptr;
  }
  if (kept_names.count(normal_name(path))) return true;
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return false;
  return std::any_of(kept_files.begin(), kept_files.end(), [&](const FileId& f) {
    return f.device == st.st_dev && f.inode == st.st_ino;
  });
}

void keep_images(const fieldType* v, std::unordered_set<const SFNode*>& seen);

void keep_images(const SFNode* node, std::unordered_set<const SFNode*>& seen) {
  if (!node || !seen.insert(node).second) return;
  if (is(node->type_name, "ImageTexture")) keep_urls(node, "url");
  if (is(node->type_name, "Background"))
    for (const char* face : {"backUrl", "bottomUrl", "frontUrl", "leftUrl", "rightUrl", "topUrl"})
      keep_urls(node, face);
  const DLList<nodeField>& fields = node->fields;
  for (int32_t i = 0; i < fields.n_items(); ++i) keep_images(fields.at(i)->value, seen);
}

void keep_images(const fieldType* v, std::unordered_set<const SFNode*>& seen) {
  if (v && v->type == SFNODE) keep_images(static_cast<const SFNode*>(v), seen);
  if (v && v->type == MFNODE) {
    const auto* m = static_cast<const MFNode*>(v);
    for (int i = 0; i < m->count; ++i) keep_images(m->values[i], seen);
  }
}

bool image_texture(SFNode* node, TextureImage& image) {
  const MFString* urls = field::list<MFString>(node, "url");
  if (urls->count == 0) {
    if (verbose) err("Note: ImageTexture without a url: drawn without a texture\n");
    return false;
  }
  std::string failures;
  if (!find_image(node, "url", "ImageTexture", image, failures)) {
    err(failures, "  no image could be used; the shape is drawn without its texture\n");
    return false;
  }
  image.once = !field::flag(node, "repeatS") && !field::flag(node, "repeatT");
  return true;
}

// The image written beside the POV-Ray file: scene_tex1.png for scene.pov.
bool pixel_texture(SFNode* node, TextureImage& image) {
  const auto* im = field_value<SFImage>(node, "image");
  if (im->width <= 0 || im->height <= 0 || im->components < 1 || im->components > 4 ||
      !im->pixels) {
    if (verbose && (im->width != 0 || im->height != 0))
      err("Warning: PixelTexture image of ", im->width, " x ", im->height, " pixels with ",
          im->components, " components is not an image; drawn without a texture\n");
    return false;
  }
  if (pov_file.empty()) return false;
  std::string base = pov_file;
  size_t slash = base.rfind('/'), dot = base.rfind('.');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) base.resize(dot);
  std::string path;
  do path = base + "_tex" + std::to_string(++pixel_textures) + ".png";
  while (is_kept(path));
  if (!write_png(path, im->width, im->height, im->components, im->pixels)) {
    err("Warning: PixelTexture image ", path, " cannot be written: ", std::strerror(errno),
        "; the shape is drawn without its texture\n");
    return false;
  }
  ImageInfo info;
  info.kind = ImageKind::png;
  info.grey = im->components <= 2;
  info.alpha = im->components == 2 || im->components == 4;
  take(image, info, path);
  image.once = !field::flag(node, "repeatS") && !field::flag(node, "repeatT");
  return true;
}

} // namespace

bool find_image(SFNode* node, const char* field, const char* what, TextureImage& image,
                std::string& failures) {
  const MFString* urls = field::list<MFString>(node, field);
  const std::string holder = node->holder ? node->holder : "";
  for (int i = 0; i < urls->count; ++i) {
    const char* url = urls->values[i];
    const char* why = nullptr;
    std::string path = local_path(url, holder, why);
    // A POV-Ray string ends on its line.
    for (unsigned char c : path)
      if (!why && (c < 0x20 || c == 0x7f)) why = "a file name with control characters";
    ImageInfo info;
    if (!why) info = read_image_info(path, why);
    if (!why) {
      take(image, info, path);
      if (verbose) err(what, ": using ", path, "\n");
      return true;
    }
    failures.append("Warning: ").append(what).append(" \"").append(url).append("\"");
    if (!path.empty() && path != url) failures.append(" (").append(path).append(")");
    failures.append(": ").append(why).append("\n");
  }
  return false;
}

void reset_textures(const char* pov_name, const Scene& run) {
  known.clear();
  pov_file = pov_name ? pov_name : "";
  pixel_textures = 0;
  kept_files.clear();
  kept_names.clear();
  scene = &run;
}

bool texture_image(SFNode* texture, TextureImage& image) {
  auto found = known.find(texture);
  if (found == known.end()) {
    Known k{false, {}};
    if (std::strcmp(texture->type_name, "ImageTexture") == 0) {
      k.usable = image_texture(texture, k.image);
    } else if (std::strcmp(texture->type_name, "PixelTexture") == 0) {
      k.usable = pixel_texture(texture, k.image);
    } else if (verbose) {
      err("Note: ", texture->type_name, " is not converted; the shape is drawn without it\n");
    }
    found = known.emplace(texture, k).first;
  }
  if (found->second.usable) image = found->second.image;
  return found->second.usable;
}

std::string texture_transform_text(SFNode* transform) {
  if (!transform || std::strcmp(transform->type_name, "TextureTransform") != 0) return "";
  const double* c = field_value<SFVec2f>(transform, "center")->value;
  const double* s = field_value<SFVec2f>(transform, "scale")->value;
  const double* t = field_value<SFVec2f>(transform, "translation")->value;
  const double r = field::number(transform, "rotation");
  if (c[0] == 0 && c[1] == 0 && s[0] == 1 && s[1] == 1 && t[0] == 0 && t[1] == 0 && r == 0)
    return "";
  // The standard's Tc' = -C x S x R x C x T x Tc, applied from the right: translation,
  // centre, rotation, scale, back from the centre. So Tc' = A Tc + b with A = S R and
  // b = A (T + C) - C.
  const double cr = std::cos(r), sr = std::sin(r);
  const double A[2][2] = {{s[0] * cr, -s[0] * sr}, {s[1] * sr, s[1] * cr}};
  const double tc[2] = {t[0] + c[0], t[1] + c[1]};
  const double b[2] = {A[0][0] * tc[0] + A[0][1] * tc[1] - c[0],
                       A[1][0] * tc[0] + A[1][1] * tc[1] - c[1]};
  const double det = A[0][0] * A[1][1] - A[0][1] * A[1][0];
  // The pigment moves by the inverse: Tc = A^-1 (Tc' - b).
  Matrix m;
  m.at(0, 0) = A[1][1] / det;
  m.at(0, 1) = -A[0][1] / det;
  m.at(1, 0) = -A[1][0] / det;
  m.at(1, 1) = A[0][0] / det;
  m.at(0, 3) = -(m.at(0, 0) * b[0] + m.at(0, 1) * b[1]);
  m.at(1, 3) = -(m.at(1, 0) * b[0] + m.at(1, 1) * b[1]);
  // POV-Ray inverts the matrix again: its numbers, as written, must keep that within
  // range. Rounding noise (cos(pi/2)) is written as 0.
  double largest = 0;
  for (int r = 0; r < 2; ++r)
    for (int k : {0, 1, 3}) largest = std::fmax(largest, std::fabs(m.at(r, k)));
  bool usable = true;
  for (int r = 0; r < 2; ++r)
    for (int k : {0, 1, 3}) {
      double& v = m.at(r, k);
      if (std::fabs(v) < 1e-12 * largest) v = 0;
      v = as_written(v) + 0.0; // no -0
      usable = usable && std::isfinite(v) && std::fabs(v) <= 1e100;
    }
  const double inverse_det = m.at(0, 0) * m.at(1, 1) - m.at(0, 1) * m.at(1, 0);
  if (!usable || !(std::fabs(inverse_det) >= 1e-100)) {
    if (verbose)
      err("Warning: TextureTransform with no inverse that POV-Ray can take is left out\n");
    return "";
  }
  PovStream text;
  text.open_memory();
  text << " " << &m;
  return text.text();
}
