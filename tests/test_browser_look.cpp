// What makes the picture look as a VRML browser shows it: lines and points a few pixels
// wide at any size, lights that the shapes around them do not block, -s's lights without
// shadows; and the output's slots, which put the radii in once everything is written.
#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "lights.h"
#include "parser.h"
#include "pov.h"

namespace {

std::string temp_path(const char* what) {
  static int n = 0;
  return testing::TempDir() + what + std::to_string(::getpid()) + "_" + std::to_string(n++);
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The scene converted with the options in force, as text.
std::string converted(const std::string& scene) {
  std::string path = temp_path("look_") + ".wrl";
  std::ofstream(path, std::ios::binary) << "#VRML V2.0 utf8\n" << scene;
  ParserObject parser;
  EXPECT_EQ(parser.parse(path.c_str()), 0) << scene;
  EXPECT_EQ(do_POV_output(parser.scene(), "in.wrl", nullptr), 0) << scene;
  return out.text();
}

// The options of one case, undone when it ends.
struct Options {
  bool frame = false;
  int camera = 0;
  double line = 0; // -l; 0: not given
  bool shadowless = false;
  Options& set() {
    frame_objects = frame;
    camera_option = camera;
    line_radius_given = line > 0;
    line_radius = line > 0 ? line : 0.05;
    shadowless_lights = shadowless;
    return *this;
  }
};

// The options as they were, once the test is done.
struct Restore {
  ~Restore() { Options{}.set(); }
};

// Every line of the text that begins with `start`, after blanks.
std::vector<std::string> lines_starting(const std::string& text, const std::string& start) {
  std::vector<std::string> found;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    size_t first = line.find_first_not_of(' ');
    if (first != std::string::npos && line.compare(first, start.size(), start) == 0)
      found.push_back(line.substr(first));
  }
  return found;
}

// ---------------------------------------------------------------------------------------
// Slots: text put in where it was marked, whatever the output.

// What `write` gives with the slots filled, written through the stream opened by `open`.
template <typename W> void write_marked(W write) {
  write("#declare LR=");
  out.later(0);
  write("/min(image_width,image_height);\n");
  write(std::string(3 << 20, 'x')); // past several flushes
  write("#declare PR=");
  out.later(1);
  write(";\n");
  write("#declare LR=");
  out.later(0);
  write(";\n");
  out.fill(0, "6.21");
  out.fill(1, "12.4");
}

std::string expected_marked() {
  return "#declare LR=6.21/min(image_width,image_height);\n" + std::string(3 << 20, 'x') +
         "#declare PR=12.4;\n#declare LR=6.21;\n";
}

TEST(Slots, FilledInMemory) {
  out.open_memory();
  write_marked([](const std::string& s) { out << s; });
  out.close();
  EXPECT_TRUE(out.text() == expected_marked());
}

TEST(Slots, FilledInAPlainFile) {
  std::string path = temp_path("slots_") + ".pov";
  ASSERT_TRUE(out.open(path.c_str()));
  write_marked([](const std::string& s) { out << s; });
  ASSERT_TRUE(out.close());
  EXPECT_TRUE(read_file(path) == expected_marked());
}

TEST(Slots, FilledInAPipe) {
  std::string path = temp_path("slots_fifo_");
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  std::string got;
  std::thread reader([&] { got = read_file(path); });
  ASSERT_TRUE(out.open(path.c_str()));
  write_marked([](const std::string& s) { out << s; });
  ASSERT_TRUE(out.close());
  reader.join();
  ::unlink(path.c_str());
  EXPECT_TRUE(got == expected_marked());
}

TEST(Slots, MarksInTextTakenBackAreForgottenAndInsertedTextMovesLaterOnes) {
  out.open_memory();
  out << "a";
  out.later(0);
  size_t mark = out.hold();
  out << "b";
  out.later(1); // taken back with the text around it
  out.drop(mark);
  mark = out.hold();
  out << "c";
  out.later(1);
  out << "d";
  out.insert(mark, "<");
  out.keep();
  out.fill(0, "0");
  out.fill(1, "1");
  out.close();
  EXPECT_EQ(out.text(), "a0<c1d");
}

// ---------------------------------------------------------------------------------------
// Radii: 1.5 d tan(a/2) and twice that, three digits, over min(image_width,image_height).

const char* const line_and_points = "Shape { geometry IndexedLineSet { coord Coordinate {\n"
                                    "  point [ -1 0 0, 1 0 0 ] } coordIndex [ 0 1 ] } }\n"
                                    "Shape { geometry PointSet { coord Coordinate {\n"
                                    "  point [ 0 0 0 ] } } }\n";

struct RadiusCase {
  const char* what;
  std::string scene;
  Options options;
  const char* line; // the declaration of LR, or null where the scene has no line
  const char* points;
};

const RadiusCase radius_cases[] = {
    // VRML's default camera, 10 from the scene's middle, 45 degrees: 1.5 x 10 x 0.414214.
    {"default camera",
     line_and_points,
     {},
     "#declare LR=6.21/min(image_width,image_height);",
     "#declare PR=12.4/min(image_width,image_height);"},
    // 20.6155 from the point (3,4,0), fieldOfView 0.5: tan 0.25 = 0.255342.
    {"viewpoint",
     "Viewpoint { position 0 0 20 fieldOfView 0.5 }\n"
     "Shape { geometry PointSet { coord Coordinate { point [ 3 4 0 ] } } }\n",
     {},
     nullptr,
     "#declare PR=15.8/min(image_width,image_height);"},
    // The Viewpoint's Transform puts the camera at (0,0,10).
    {"viewpoint in a transform",
     std::string("Transform { translation 0 0 -10 children Viewpoint { position 0 0 20 } }\n") +
         line_and_points,
     {},
     "#declare LR=6.21/min(image_width,image_height);",
     "#declare PR=12.4/min(image_width,image_height);"},
    // -c 2: the camera 20 away, 1.5 x 20 x 0.414214.
    {"second viewpoint",
     std::string("Viewpoint { position 0 0 40 }\nViewpoint { position 0 0 20 }\n") +
         line_and_points,
     {false, 2},
     "#declare LR=12.4/min(image_width,image_height);",
     "#declare PR=24.9/min(image_width,image_height);"},
    // -f frames the box from (-1,-1,0) to (1,1,0) from 1.1 / tan(22.5 degrees) away (in a
    // square picture): LR is 1.5 x 1.1.
    {"framed",
     "Shape { geometry IndexedLineSet { coord Coordinate {\n"
     "  point [ -1 -1 0, 1 1 0 ] } coordIndex [ 0 1 ] } }\n",
     {true},
     "#declare LR=1.65/min(image_width,image_height);",
     nullptr},
    // A camera in the middle of what it sees: the distance is half the box's diagonal, 1.
    {"camera in the middle",
     "Viewpoint { position 0 0 0 }\n"
     "Shape { geometry PointSet { coord Coordinate { point [ -1 0 0, 1 0 0 ] } } }\n",
     {},
     nullptr,
     "#declare PR=1.24/min(image_width,image_height);"},
    // -l given: as given, the points still by the camera.
    {"-l given",
     line_and_points,
     {false, 0, 0.2},
     "#declare LR=0.2;",
     "#declare PR=12.4/min(image_width,image_height);"},
};

TEST(Radii, ByTheCameraUnlessGiven) {
  for (const RadiusCase& c : radius_cases) {
    Restore restore;
    Options o = c.options;
    o.set();
    std::string text = converted(c.scene);
    if (c.line) {
      for (const std::string& l : lines_starting(text, "#declare LR="))
        EXPECT_EQ(l, c.line) << c.what;
      EXPECT_EQ(lines_starting(text, "#declare LR=").size(), 1u) << c.what;
    }
    if (c.points) {
      for (const std::string& l : lines_starting(text, "#declare PR="))
        EXPECT_EQ(l, c.points) << c.what;
      EXPECT_EQ(lines_starting(text, "#declare PR=").size(), 1u) << c.what;
    }
  }
}

TEST(Radii, EverySetDeclaresTheSameNumber) {
  Restore restore;
  Options{}.set();
  std::string text = converted(std::string(line_and_points) + line_and_points);
  std::vector<std::string> lines = lines_starting(text, "#declare LR=");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "#declare LR=6.21/min(image_width,image_height);");
  EXPECT_EQ(lines[1], lines[0]);
}

TEST(Radii, FramingCountsTheRadiusItWrites) {
  Restore restore;
  Options o;
  o.frame = true;
  o.set();
  const char* frame = "// It frames the box of everything written, from <-1,0,0> to <1,0,0>";
  EXPECT_NE(converted(line_and_points).find(frame), std::string::npos);
  o.line = 0.5; // -l 0.5: the cylinder reaches 0.5 around the line
  o.set();
  frame = "// It frames the box of everything written, from <-1,-0.5,-0.5> to <1,0.5,0.5>";
  EXPECT_NE(converted(line_and_points).find(frame), std::string::npos);
}

// ---------------------------------------------------------------------------------------
// Shadows.

struct ShadowCase {
  const char* what;
  const char* scene;
  const char* object; // the start of the object's line
  bool shadowless;
};

const ShadowCase shadow_cases[] = {
    {"bulb around a PointLight", "PointLight { }\nShape { geometry Sphere { radius 0.1 } }\n",
     "sphere", true},
    {"light read after the bulb", "Shape { geometry Sphere { radius 0.1 } }\nPointLight { }\n",
     "sphere", true},
    {"bulb around a SpotLight", "SpotLight { location 0 0.05 0 }\nShape { geometry Box { } }\n",
     "box", true},
    {"light switched off", "PointLight { on FALSE }\nShape { geometry Sphere { } }\n", "sphere",
     false},
    {"light beside the shape",
     "PointLight { location 0 0.2 0 }\nShape { geometry Sphere { radius 0.1 } }\n", "sphere",
     false},
    {"DirectionalLight", "DirectionalLight { }\nShape { geometry Sphere { } }\n", "sphere", false},
    // Both under Transforms: the light at (2,0,0), the box around (2,0,0) too.
    {"both moved",
     "Transform { translation 2 0 0 children PointLight { } }\n"
     "Transform { translation 1 0 0 scale 2 1 1 children Shape { geometry Box { size 1 1 1 } } }\n",
     "box", true},
    // The box of the mesh holds the light though the light is outside its triangle.
    {"mesh",
     "PointLight { location 0.5 0.5 0 }\nShape { geometry IndexedFaceSet { coord Coordinate {\n"
     "  point [ 0 0 0, 1 0 0, 1 1 0 ] } coordIndex [ 0 1 2 ] } }\n",
     "mesh2", true},
};

// The object of the scene's union whose line begins with `start`: that line, or up to
// the union's next "  }" when the object goes on.
std::string object_text(const std::string& text, const std::string& start) {
  size_t at = text.find("\n  " + start);
  if (at == std::string::npos) return {};
  ++at;
  std::string line = text.substr(at, text.find('\n', at) - at);
  if (std::count(line.begin(), line.end(), '{') == std::count(line.begin(), line.end(), '}'))
    return line;
  return text.substr(at, text.find("\n  }\n", at) + 4 - at);
}

TEST(Shadows, AShapeAroundALightDoesNotBlockIt) {
  Options{}.set();
  for (const ShadowCase& c : shadow_cases) {
    std::string object = object_text(converted(c.scene), c.object);
    ASSERT_FALSE(object.empty()) << c.what;
    bool has = object.find(" no_shadow ") != std::string::npos;
    EXPECT_EQ(has, c.shadowless) << c.what << "\n" << object;
  }
}

TEST(Shadows, WithSEveryLightIsShadowless) {
  Restore restore;
  Options o;
  o.shadowless = true;
  o.set();
  std::string text =
      converted("DirectionalLight { }\nPointLight { }\nSpotLight { }\n"
                "Group { children [ DirectionalLight { } Shape { geometry Box { } } ] }\n");
  std::vector<std::string> lights = lines_starting(text, "light_source {");
  // Four, the headlight, and its highlights' pair at the eye, whose light the camera sees
  // casts no shadow there.
  ASSERT_EQ(lights.size(), 7u);
  for (const std::string& l : lights) {
    if (l != "light_source { <0,0,10> rgb 1*<1,1,1> }") {
      EXPECT_TRUE(l.ends_with(" shadowless }")) << l;
    }
  }
}

} // namespace
