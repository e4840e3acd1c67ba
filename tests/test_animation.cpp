// Animation (-a): VRML97's TimeSensor and interpolator rules, checked in the values that
// POV-Ray works out from the written file at chosen clocks (skipped without POV-Ray), and
// the .ini text.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <deque>
#include <fstream>
#include <regex>
#include <sstream>
#include <unistd.h>

#include "animation.h"
#include "parser.h"
#include "pov.h"
#include "scene.h"

namespace {

std::string temp_path(const char* what) {
  static int n = 0;
  return testing::TempDir() + what + std::to_string(::getpid()) + "_" + std::to_string(n++);
}

// The scene's ROUTEs: the reader's, or, while it keeps none, those of the text's ROUTE
// lines, between the nodes its DEF names give.
void add_routes(const std::string& text, ParserObject& parser, Scene& scene) {
  if (!scene.routes.empty()) return;
  static std::deque<std::string> names; // the events' names live through the run
  static const std::regex route(R"(ROUTE\s+(\w+)\.(\w+)\s+TO\s+(\w+)\.(\w+))");
  for (std::sregex_iterator i(text.begin(), text.end(), route), end; i != end; ++i) {
    nodeStatement* from = parser.defs.find((*i)[1].str().c_str());
    nodeStatement* to = parser.defs.find((*i)[3].str().c_str());
    ASSERT_TRUE(from && to) << (*i)[0];
    const char* out_name = names.emplace_back((*i)[2]).c_str();
    const char* in_name = names.emplace_back((*i)[4]).c_str();
    scene.routes.push_back({from->node, out_name, to->node, in_name});
  }
}

// The scene converted with -a, as text, with what it said on the standard error.
struct Converted {
  std::string pov, messages;
};

Converted convert(const std::string& scene_text, bool verbose = false) {
  std::string path = temp_path("anim_") + ".wrl";
  std::ofstream(path, std::ios::binary) << "#VRML V2.0 utf8\n" << scene_text;
  ParserObject parser;
  parser.verbose = verbose;
  EXPECT_EQ(parser.parse(path.c_str()), 0) << scene_text;
  Scene scene = parser.scene();
  add_routes(scene_text, parser, scene);
  animate = true;
  testing::internal::CaptureStderr();
  EXPECT_EQ(do_POV_output(scene, "in.wrl", nullptr), 0) << scene_text;
  Converted c{out.text(), testing::internal::GetCapturedStderr()};
  animate = false;
  return c;
}

bool have_povray() { return std::system("command -v povray >/dev/null 2>&1") == 0; }

// The numbers POV-Ray prints for `expression` (a float or a vector) parsing the file at
// the given clock.
std::vector<double> evaluated(const std::string& pov, const std::string& expression, double clock) {
  std::string path = temp_path("anim_") + ".pov";
  std::ofstream(path, std::ios::binary)
      << pov << "\n#include \"transforms.inc\"\n#local Quarzel_e = " << expression
      << ";\n#debug concat(\"=[\", vstr(5, Quarzel_e + <0,0,0,0,0>, \" \", 0, 6), \"]\\n\")\n";
  std::string command = "povray +I" + path + " -D +W1 +H1 -GS -GR +K" + std::to_string(clock) +
                        " +O" + path + ".png 2>&1";
  FILE* p = popen(command.c_str(), "r");
  std::string log;
  char b[4096];
  while (size_t n = std::fread(b, 1, sizeof b, p)) log.append(b, n);
  pclose(p);
  size_t at = log.find("=[");
  std::vector<double> v;
  if (at == std::string::npos) {
    ADD_FAILURE() << expression << " at " << clock << ":\n" << log;
    return v;
  }
  std::istringstream numbers(log.substr(at + 2, log.find(']', at) - at - 2));
  for (double x; numbers >> x;) v.push_back(x);
  return v;
}

// The place of the scene's point p at the clock, through the frame named.
std::vector<double> moved(const std::string& pov, const char* frame, const char* p, double t) {
  return evaluated(pov, std::string("vtransform(") + p + ", " + frame + ")", t);
}

void expect_near(const std::vector<double>& got, std::initializer_list<double> want,
                 const std::string& what) {
  ASSERT_GE(got.size(), want.size()) << what;
  size_t i = 0;
  for (double w : want) EXPECT_NEAR(got[i++], w, 1e-4) << what << " component " << i - 1;
}

// A box moved along x from -2 to 2 by a PositionInterpolator that a TimeSensor drives.
std::string mover(const std::string& sensor, const char* keys = "0 1",
                  const char* values = "-2 0 0, 2 0 0") {
  return "DEF T Transform { translation 5 0 0 children Shape { geometry Box { } } }\n"
         "DEF S TimeSensor { " +
         sensor + " }\nDEF P PositionInterpolator { key [" + keys + "] keyValue [" + values +
         "] }\nROUTE S.fraction_changed TO P.set_fraction\n"
         "ROUTE P.value_changed TO T.set_translation\n";
}

struct TimeCase {
  const char* sensor;
  double clock;
  double x; // where the box stands
};

TEST(AnimationTime, TimeSensorFractionAsVrml97Says) {
  if (!have_povray()) GTEST_SKIP() << "povray not installed";
  const TimeCase cases[] = {
      // A looping sensor from load: fraction 0 at its start, cycle after cycle.
      {"cycleInterval 4 loop TRUE", 0, -2},
      {"cycleInterval 4 loop TRUE", 1, -1},
      {"cycleInterval 4 loop TRUE", 5, -1},
      // One that does not loop: 1 at the end of its cycle, kept once it stops.
      {"cycleInterval 4", 4, 2},
      {"cycleInterval 4", 9, 2},
      // One that starts later: the field keeps the file's value until then.
      {"cycleInterval 4 startTime 2", 1, 5},
      {"cycleInterval 4 startTime 2", 3, -1},
      // stopTime after startTime ends a looping sensor at the fraction it then had.
      {"cycleInterval 4 loop TRUE stopTime 5", 7, -1},
      // ... and a cycle that does not loop, when it comes first.
      {"cycleInterval 4 stopTime 3", 3.5, 1},
      // A stopTime at or before startTime is no stop.
      {"cycleInterval 4 loop TRUE stopTime 0", 6, 0},
  };
  for (const TimeCase& c : cases) {
    Converted v = convert(mover(c.sensor));
    expect_near(moved(v.pov, "Quarzel_frame1", "<0,0,0>", c.clock), {c.x, 0, 0},
                std::string(c.sensor) + " at " + std::to_string(c.clock));
  }
}

TEST(AnimationTime, DisabledOrEndedSensorMovesNothing) {
  for (const char* sensor : {"cycleInterval 4 enabled FALSE", "cycleInterval 4 startTime -9"}) {
    Converted v = convert(mover(sensor), true);
    EXPECT_EQ(v.pov.find("Quarzel"), std::string::npos) << sensor;
    EXPECT_NE(v.messages.find("is not animated"), std::string::npos) << v.messages;
  }
}

struct KeyCase {
  const char* keys;
  const char* values;
  double fraction;
  double x;
};

TEST(AnimationInterpolators, PositionLinearBetweenKeysHeldBeyond) {
  if (!have_povray()) GTEST_SKIP() << "povray not installed";
  const KeyCase cases[] = {
      {"0.2 0.6", "1 0 0, 3 0 0", 0, 1},   // before the first key
      {"0.2 0.6", "1 0 0, 3 0 0", 0.4, 2}, // between
      {"0.2 0.6", "1 0 0, 3 0 0", 0.9, 3}, // beyond the last
      {"0.5", "7 0 0", 0.1, 7},            // one key: its value throughout
      // Two equal keys make a step: from the second on, its value.
      {"0 0.5 0.5 1", "0 0 0, 1 0 0, 3 0 0, 4 0 0", 0.25, 0.5},
      {"0 0.5 0.5 1", "0 0 0, 1 0 0, 3 0 0, 4 0 0", 0.75, 3.5},
  };
  for (const KeyCase& c : cases) {
    Converted v = convert(mover("cycleInterval 1 loop TRUE", c.keys, c.values));
    expect_near(moved(v.pov, "Quarzel_frame1", "<0,0,0>", c.fraction), {c.x, 0, 0},
                std::string(c.keys) + " at " + std::to_string(c.fraction));
  }
}

std::string turner(const char* values) {
  return std::string("DEF T Transform { children Shape { geometry Box { } } }\n"
                     "DEF S TimeSensor { cycleInterval 1 loop TRUE }\n"
                     "DEF O OrientationInterpolator { key [0 1] keyValue [") +
         values +
         "] }\nROUTE S.fraction_changed TO O.set_fraction\n"
         "ROUTE O.value_changed TO T.rotation\n";
}

TEST(AnimationInterpolators, OrientationTakesTheShortestArc) {
  if (!have_povray()) GTEST_SKIP() << "povray not installed";
  // Across the half turn: from 3 to -3 radians about y the short way passes pi.
  Converted across = convert(turner("0 1 0 3, 0 1 0 -3"));
  expect_near(moved(across.pov, "Quarzel_frame1", "<1,0,0>", 0.5), {-1, 0, 0}, "3 to -3");
  // The standard's own: 0 to 5 radians goes as 2 pi to 5, the short way back.
  Converted back = convert(turner("0 1 0 0, 0 1 0 5"));
  double half = (5 - 2 * M_PI) / 2;
  expect_near(moved(back.pov, "Quarzel_frame1", "<1,0,0>", 0.5),
              {std::cos(half), 0, -std::sin(half)}, "0 to 5");
  // Linear in arc length: a quarter of the way, a quarter of the angle.
  Converted quarter = convert(turner("1 0 0 0, 1 0 0 2"));
  expect_near(moved(quarter.pov, "Quarzel_frame1", "<0,1,0>", 0.25),
              {0, std::cos(0.5), std::sin(0.5)}, "0 to 2 about x");
}

TEST(AnimationChains, ScaleAboutTheCenterInTheScaleOrientation) {
  if (!have_povray()) GTEST_SKIP() << "povray not installed";
  // VRML's T C R SR S -SR -C with center 1 0 0, a quarter turn about z, the scale turned
  // by a quarter turn too, and the scale halfway from 1 1 1 to 3 1 1: 2 1 1.
  Converted v =
      convert("DEF T Transform { center 1 0 0 rotation 0 0 1 1.570796327\n"
              "  scaleOrientation 0 0 1 1.570796327 children Shape { geometry Box { } } }\n"
              "DEF S TimeSensor { cycleInterval 1 loop TRUE }\n"
              "DEF P PositionInterpolator { key [0 1] keyValue [1 1 1, 3 1 1] }\n"
              "ROUTE S.fraction_changed TO P.set_fraction\n"
              "ROUTE P.value_changed TO T.set_scale\n");
  expect_near(moved(v.pov, "Quarzel_frame1", "<2,0,0>", 0.5), {1, 1, 0}, "2 0 0");
  expect_near(moved(v.pov, "Quarzel_frame1", "<1,1,0>", 0.5), {-1, 0, 0}, "1 1 0");
}

TEST(AnimationInterpolators, ScalarDrivesTheFieldOfView) {
  if (!have_povray()) GTEST_SKIP() << "povray not installed";
  Converted v = convert("Viewpoint { }\nDEF V Viewpoint { fieldOfView 0.2 }\n"
                        "DEF S TimeSensor { cycleInterval 2 }\n"
                        "DEF F ScalarInterpolator { key [0 1] keyValue [0.5 1.5] }\n"
                        "ROUTE S.fraction_changed TO F.set_fraction\n"
                        "ROUTE F.value_changed TO V.set_fieldOfView\n");
  expect_near(evaluated(v.pov, "Quarzel_v1", 1), {1.0}, "halfway");
  expect_near(evaluated(v.pov, "Quarzel_v1", 3), {1.5}, "after the end");
}

std::string tinter(const char* values) {
  return std::string("Shape { appearance Appearance { material DEF M Material { } }\n"
                     "  geometry Sphere { } }\n"
                     "DEF S TimeSensor { cycleInterval 1 loop TRUE }\n"
                     "DEF C ColorInterpolator { key [0 1] keyValue [") +
         values +
         "] }\nROUTE S.fraction_changed TO C.set_fraction\n"
         "ROUTE C.value_changed TO M.set_diffuseColor\n";
}

TEST(AnimationInterpolators, ColourInHsv) {
  if (!have_povray()) GTEST_SKIP() << "povray not installed";
  struct Case {
    const char* values;
    std::initializer_list<double> halfway;
  };
  const Case cases[] = {
      {"1 0 0, 0 0 1", {1, 0, 1}},                  // the hue the short way round, by magenta
      {"1 0 0, 0 1 0", {1, 1, 0}},                  // yellow, not dark olive
      {"1 0 0, 0.5 0.5 0.5", {0.75, 0.375, 0.375}}, // a grey keeps the hue it fades from
      {"0.5 0.5 0.5, 0 0 1", {0.375, 0.375, 0.75}}, // ... or the one it turns to
  };
  for (const Case& c : cases) {
    Converted v = convert(tinter(c.values));
    expect_near(evaluated(v.pov, "Quarzel_v1", 0.5), c.halfway, c.values);
  }
}

// The picture of a POV-Ray file at the clock, rendered small; its path.
std::string rendered(const std::string& pov, double clock) {
  std::string path = temp_path("anim_") + ".pov";
  std::ofstream(path, std::ios::binary) << pov;
  std::string command = "povray +I" + path + " -D +W48 +H48 -GA +FN +K" + std::to_string(clock) +
                        " +O" + path + ".png >/dev/null 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  return path + ".png";
}

// The number of pixels in which two pictures differ by more than rounding.
int pixels_apart(const std::string& a, const std::string& b) {
  std::string command = "compare -metric AE -fuzz 2% " + a + " " + b + " null: 2>&1";
  FILE* p = popen(command.c_str(), "r");
  char t[64] = {0};
  size_t n = std::fread(t, 1, sizeof t - 1, p);
  pclose(p);
  return n ? std::atoi(t) : -1;
}

TEST(AnimationMaterials, DrivenMaterialLooksAsTheStill) {
  if (!have_povray() || std::system("command -v compare >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "povray or ImageMagick not installed";
  // A highlight white and the pigment mix, and one they cannot (a layer of its own).
  for (const char* material :
       {"diffuseColor 0.1 0.3 0.5 specularColor 0.12 0.24 0.36 shininess 0.1 "
        "emissiveColor 0.1 0 0 ambientIntensity 0.4",
        "diffuseColor 0.9 0.1 0.1 specularColor 0 1 0 shininess 0.1"}) {
    std::string scene = std::string("PointLight { location 2 3 5 }\n"
                                    "Shape { appearance Appearance { material DEF M Material { ") +
                        material +
                        " } }\n geometry Sphere { radius 3 } }\n"
                        "DEF S TimeSensor { cycleInterval 1 }\n"
                        "DEF F ScalarInterpolator { key [0 1] keyValue [0 0] }\n"
                        "ROUTE S.fraction_changed TO F.set_fraction\n"
                        "ROUTE F.value_changed TO M.transparency\n";
    Converted animated = convert(scene);
    ASSERT_NE(animated.pov.find("Quarzel_material(<"), std::string::npos);
    std::string path = temp_path("anim_") + ".wrl";
    std::ofstream(path, std::ios::binary) << "#VRML V2.0 utf8\n" << scene;
    ParserObject parser;
    ASSERT_EQ(parser.parse(path.c_str()), 0);
    ASSERT_EQ(do_POV_output(parser.scene(), "in.wrl", nullptr), 0);
    std::string still = out.text();
    EXPECT_EQ(pixels_apart(rendered(animated.pov, 0.5), rendered(still, 0)), 0) << material;
  }
}

// The brightness of the picture's left and right quarters, 0..1.
std::pair<double, double> left_and_right(const std::string& png) {
  std::string command = "convert " + png +
                        " -colorspace gray -format '%[fx:mean] ' -crop 25%x100% +repage "
                        "-delete 1,2 -format '%[fx:mean] ' info: 2>/dev/null";
  FILE* p = popen(command.c_str(), "r");
  double l = -1, r = -1;
  if (std::fscanf(p, "%lf %lf", &l, &r) != 2) ADD_FAILURE() << command;
  pclose(p);
  return {l, r};
}

TEST(AnimationLights, PointLightMovesByItsLocationOrItsFrame) {
  if (!have_povray() || std::system("command -v convert >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "povray or ImageMagick not installed";
  // A floor lit only by a PointLight that fades with distance, from the left at clock 0
  // to the right at clock 1.
  const std::string floor = "NavigationInfo { headlight FALSE }\n"
                            "Viewpoint { position 0 6 0 orientation 1 0 0 -1.5708 }\n"
                            "Shape { appearance Appearance { material Material { } }\n"
                            "  geometry Box { size 12 0.1 12 } }\n"
                            "DEF S TimeSensor { cycleInterval 1 }\n"
                            "DEF P PositionInterpolator { key [0 1] keyValue [-3 1 0, 3 1 0] }\n"
                            "ROUTE S.fraction_changed TO P.set_fraction\n";
  const std::string lights[] = {
      "DEF L PointLight { attenuation 0 0 1 }\nROUTE P.value_changed TO L.location\n",
      "DEF F Transform { children PointLight { attenuation 0 0 1 } }\n"
      "ROUTE P.value_changed TO F.translation\n",
  };
  for (const std::string& light : lights) {
    Converted v = convert(floor + light);
    auto [l0, r0] = left_and_right(rendered(v.pov, 0));
    auto [l1, r1] = left_and_right(rendered(v.pov, 1));
    EXPECT_GT(l0, 2 * r0) << light;
    EXPECT_GT(r1, 2 * l1) << light;
  }
}

TEST(AnimationInterpolators, FogColourFromBlackToWhite) {
  if (!have_povray() || std::system("command -v convert >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "povray or ImageMagick not installed";
  // Nothing but fog in front of a far box: the picture is the fog's colour.
  Converted v = convert(
      "DEF F Fog { visibilityRange 1 color 0 0 0 }\n"
      "Transform { translation 0 0 -100 children Shape { geometry Box { size 500 500 1 } } }\n"
      "DEF S TimeSensor { cycleInterval 1 }\n"
      "DEF C ColorInterpolator { key [0 1] keyValue [0 0 0, 1 1 1] }\n"
      "ROUTE S.fraction_changed TO C.set_fraction\n"
      "ROUTE C.value_changed TO F.set_color\n");
  EXPECT_LT(left_and_right(rendered(v.pov, 0)).first, 0.05);
  EXPECT_GT(left_and_right(rendered(v.pov, 1)).first, 0.95);
}

TEST(AnimationChains, TheCameraTurnsWithItsViewpoint) {
  if (!have_povray() || std::system("command -v convert >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "povray or ImageMagick not installed";
  // A white box to the left (-x) of the camera, which turns a quarter turn to face it.
  Converted v =
      convert("DEF V Viewpoint { position 0 0 0 }\n"
              "Transform { translation -10 0 0 children Shape { geometry Box { size 1 8 8 } } }\n"
              "DEF S TimeSensor { cycleInterval 1 }\n"
              "DEF O OrientationInterpolator { key [0 1] keyValue [0 1 0 0, 0 1 0 1.5708] }\n"
              "ROUTE S.fraction_changed TO O.set_fraction\n"
              "ROUTE O.value_changed TO V.set_orientation\n");
  auto [left0, right0] = left_and_right(rendered(v.pov, 0));
  auto [left1, right1] = left_and_right(rendered(v.pov, 1));
  EXPECT_LT(left0 + right0, 0.05) << "looking along -z, away from the box";
  EXPECT_GT(left1, 0.9) << "facing the box";
  EXPECT_GT(right1, 0.9) << "facing the box";
}

TEST(AnimationChains, OneInterpolatorDrivesTwoTargetsAndAViewpointRidesAFrame) {
  if (!have_povray()) GTEST_SKIP() << "povray not installed";
  Converted v = convert("DEF A Transform { children [ Shape { geometry Sphere { } }\n"
                        "  Viewpoint { position 0 0 10 } ] }\n"
                        "DEF B Transform { children Transform { translation 0 1 0\n"
                        "  children Shape { geometry Box { } } } }\n"
                        "DEF S TimeSensor { cycleInterval 2 }\n"
                        "DEF P PositionInterpolator { key [0 1] keyValue [0 0 0, 4 0 0] }\n"
                        "ROUTE S.fraction_changed TO P.set_fraction\n"
                        "ROUTE P.value_changed TO A.set_translation\n"
                        "ROUTE P.value_changed TO B.translation\n");
  expect_near(moved(v.pov, "Quarzel_frame3", "<0,1,0>", 1), {2, 1, 0}, "B's child");
  // The camera rides along with A: at clock 1 it stands at 2 0 10.
  expect_near(moved(v.pov, "Quarzel_view2", "<0,0,0>", 1), {2, 0, 10}, "the camera");
  EXPECT_NE(v.pov.find("transform { Quarzel_view2 inverse }"), std::string::npos);
}

TEST(AnimationTime, FramingTakesTheSceneAtClockZero) {
  // -f frames the scene at clock 0: a sensor that starts at load has moved the box to its
  // first key; one that starts later leaves it where the file puts it (5 0 0).
  struct Case {
    const char* sensor;
    const char* look_at;
  };
  const Case cases[] = {{"cycleInterval 4", "look_at <100,0,0>"},
                        {"cycleInterval 4 startTime 2", "look_at <5,0,0>"}};
  frame_objects = true;
  for (const Case& c : cases) {
    Converted v = convert(mover(c.sensor, "0 1", "100 0 0, 110 0 0"));
    EXPECT_NE(v.pov.find(c.look_at), std::string::npos) << c.sensor;
  }
  frame_objects = false;
}

TEST(AnimationTime, TheSceneKeepsTheFileValues) {
  std::string path = temp_path("anim_") + ".wrl";
  std::string text = mover("cycleInterval 4");
  std::ofstream(path, std::ios::binary) << "#VRML V2.0 utf8\n" << text;
  ParserObject parser;
  ASSERT_EQ(parser.parse(path.c_str()), 0);
  Scene scene = parser.scene();
  add_routes(text, parser, scene);
  animate = true;
  EXPECT_EQ(do_POV_output(scene, "in.wrl", nullptr), 0);
  animate = false;
  EXPECT_EQ(field::triple(parser.defs.find("T")->node, "translation")[0], 5);
}

TEST(AnimationBadInput, LeftOutWithAWarning) {
  struct Case {
    std::string scene;
    const char* warning;
  };
  const Case cases[] = {
      {mover("cycleInterval 1", "0.5 0.2", "0 0 0, 1 0 0"),
       "Warning: PositionInterpolator keys are not in order (0.5 before 0.2); it is left out "
       "of the animation\n"},
      {mover("cycleInterval 1", "0 0.5 1", "0 0 0, 1 0 0"),
       "Warning: PositionInterpolator has 3 keys and 2 keyValues; it is left out of the "
       "animation\n"},
      {mover("cycleInterval 0"),
       "Warning: TimeSensor cycleInterval 0 is not above 0; the TimeSensor is left out of the "
       "animation\n"},
      // Said once, however many interpolators the TimeSensor drives.
      {mover("cycleInterval 0") +
           "DEF Q PositionInterpolator { key [0 1] keyValue [1 1 1, 2 2 2] }\n"
           "ROUTE S.fraction_changed TO Q.set_fraction\n"
           "ROUTE Q.value_changed TO T.set_scale\n",
       "Warning: TimeSensor cycleInterval 0 is not above 0; the TimeSensor is left out of the "
       "animation\n"},
      {mover("cycleInterval -2 loop TRUE"),
       "Warning: TimeSensor cycleInterval -2 is not above 0; the TimeSensor is left out of the "
       "animation\n"},
  };
  for (const Case& c : cases) {
    Converted v = convert(c.scene);
    EXPECT_EQ(v.messages, c.warning);
    // The still is the file as written.
    EXPECT_EQ(v.pov.find("Quarzel"), std::string::npos);
  }
}

TEST(AnimationBadInput, HugeTimesStillParse) {
  if (!have_povray()) GTEST_SKIP() << "povray not installed";
  for (const char* sensor : {"cycleInterval 1e300 startTime -1e300 stopTime -1e300 loop TRUE",
                             "cycleInterval 1e-300 loop TRUE", "cycleInterval 1e308",
                             "cycleInterval 1 startTime 1e300"}) {
    Converted v = convert(mover(sensor));
    for (double t : {0.0, 7.5}) {
      std::vector<double> p = moved(v.pov, "Quarzel_frame1", "<0,0,0>", t);
      ASSERT_FALSE(p.empty()) << sensor;
      EXPECT_TRUE(std::isfinite(p[0]) && p[0] >= -2 && p[0] <= 5) << sensor << " " << p[0];
    }
  }
}

TEST(AnimationIni, LengthFramesAndLoop) {
  struct Case {
    const char* sensor;
    const char* text;
  };
  const Case cases[] = {
      {"cycleInterval 4 loop TRUE",
       "; The frames of the animation, 25 a second: povray out/a.ini\n"
       "Input_File_Name=\"out/a.pov\"\nInitial_Clock=0\nFinal_Clock=4\nInitial_Frame=1\n"
       "Final_Frame=100\nCyclic_Animation=on\n"},
      {"cycleInterval 4 startTime 2",
       "; The frames of the animation, 25 a second: povray out/a.ini\n"
       "Input_File_Name=\"out/a.pov\"\nInitial_Clock=0\nFinal_Clock=6\nInitial_Frame=1\n"
       "Final_Frame=151\n"},
  };
  for (const Case& c : cases) {
    convert(mover(c.sensor));
    EXPECT_EQ(ini_text("out/a.pov"), c.text);
  }
  EXPECT_EQ(ini_name("out/a.pov"), "out/a.ini");
  EXPECT_EQ(ini_name("out.d/scene"), "out.d/scene.ini");
  EXPECT_EQ(ini_name(".pov"), ".pov.ini");
}

} // namespace

namespace {

// A box at x = 10 f^2 for the key f, turned about the axis (1 1 0) by 3 f radians, by
// interpolators of 201 keys from 0 to 1 that a TimeSensor from clock 1, of cycles of 4
// s (or from `start`), drives; the file puts the box at 5 0 0.
std::string many_keys(const char* start = "1") {
  std::string key, position, orientation;
  for (int i = 0; i <= 200; ++i) {
    double f = i / 200.0;
    key.append(" ").append(std::to_string(f));
    position.append(" ").append(std::to_string(10 * f * f)).append(" 0 0,");
    orientation.append(" 1 1 0 ").append(std::to_string(3 * f)).append(",");
  }
  return std::string("DEF T Transform { translation 5 0 0 children Shape { geometry Box { } } }\n"
                     "DEF S TimeSensor { startTime ") +
         start +
         " cycleInterval 4 }\n"
         "DEF P PositionInterpolator { key [" +
         key + "] keyValue [" + position +
         "] }\n"
         "DEF O OrientationInterpolator { key [" +
         key + "] keyValue [" + orientation +
         "] }\n"
         "ROUTE S.fraction_changed TO P.set_fraction\n"
         "ROUTE S.fraction_changed TO O.set_fraction\n"
         "ROUTE P.value_changed TO T.set_translation\n"
         "ROUTE O.value_changed TO T.set_rotation\n";
}

// Converts the scene with -a to the POV-Ray file `pov`, with its key files; its text.
std::string convert_to(const std::string& scene_text, const std::string& pov) {
  std::string path = temp_path("anim_") + ".wrl";
  std::ofstream(path, std::ios::binary) << "#VRML V2.0 utf8\n" << scene_text;
  ParserObject parser;
  EXPECT_EQ(parser.parse(path.c_str()), 0);
  animate = true;
  EXPECT_EQ(do_POV_output(parser.scene(), "in.wrl", pov.c_str()), 0);
  animate = false;
  std::ifstream in(pov, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Where the many_keys box takes the point 1 0 0 at fraction f, as VRML97 says: linear
// between the keys, the axis (1 1 0) the same for all of them.
std::vector<double> many_keys_point(double f) {
  int i = std::min(static_cast<int>(f * 200), 199);
  double a = i / 200.0, b = (i + 1) / 200.0, s = (f - a) / (b - a);
  double x = 10 * a * a + s * (10 * b * b - 10 * a * a), angle = 3 * f;
  double u[3] = {M_SQRT1_2, M_SQRT1_2, 0}, c = std::cos(angle), n = std::sin(angle);
  // Rodrigues: p c + (u x p) n + u (u . p)(1 - c), for p = 1 0 0.
  return {c + u[0] * u[0] * (1 - c) + x, u[0] * u[1] * (1 - c), -u[1] * n};
}

TEST(AnimationKeyFiles, EachFrameReadsThePartOfItsFraction) {
  if (!have_povray()) GTEST_SKIP() << "povray not installed";
  std::string pov_path = temp_path("keys_") + ".pov";
  std::string pov = convert_to(many_keys(), pov_path);
  std::string folder = pov_path.substr(0, pov_path.size() - 4) + ".anim";
  EXPECT_NE(pov.find(folder + "/t1_"), std::string::npos);
  std::ifstream part0(folder + "/t1_0.inc"), part2(folder + "/t1_2.inc");
  EXPECT_TRUE(part0.good() && part2.good()) << folder;
  struct Case {
    double clock;
    std::vector<double> want;
  };
  const Case cases[] = {
      {0, {6, 0, 0}},   // before the start: the file's place, from the file alone
      {0.5, {6, 0, 0}}, // ... and from the part before the start
      {1, many_keys_point(0)},
      {2.3, many_keys_point(0.325)},
      {3.0123, many_keys_point(0.503075)},
      {4.99, many_keys_point(0.9975)},
      {5, many_keys_point(1)}, // the end of the cycle: fraction 1, kept after it
      {9, many_keys_point(1)},
  };
  for (const Case& c : cases) {
    std::vector<double> got = moved(pov, "Quarzel_frame1", "<1,0,0>", c.clock);
    ASSERT_EQ(got.size(), 5u) << c.clock;
    for (int k = 0; k < 3; ++k)
      EXPECT_NEAR(got[k], c.want[k], 1e-4) << "clock " << c.clock << " component " << k;
  }
}

TEST(AnimationKeyFiles, TheFileAloneRendersTimeZero) {
  if (!have_povray()) GTEST_SKIP() << "povray not installed";
  // A sensor from load: at clock 0 the box stands at the first keys' place.
  std::string text = many_keys("0");
  std::string pov_path = temp_path("alone_") + ".pov";
  std::string pov = convert_to(text, pov_path);
  std::string folder = pov_path.substr(0, pov_path.size() - 4) + ".anim";
  ASSERT_EQ(std::system(("rm -r " + folder).c_str()), 0);
  expect_near(moved(pov, "Quarzel_frame1", "<1,0,0>", 0), {1, 0, 0}, "clock 0");
  // Another clock says which file it needs.
  std::string path = temp_path("alone_") + ".pov";
  std::ofstream(path, std::ios::binary) << pov;
  std::string command = "povray +I" + path + " -D +W1 +H1 -GS -GR +K2 +O" + path + ".png 2>&1";
  FILE* p = popen(command.c_str(), "r");
  std::string log;
  char b[4096];
  while (size_t n = std::fread(b, 1, sizeof b, p)) log.append(b, n);
  EXPECT_NE(pclose(p), 0);
  EXPECT_NE(log.find("The keys of clock 2"), std::string::npos) << log;
  EXPECT_NE(log.find(" are in " + folder + "/t1_"), std::string::npos) << log;
}

TEST(AnimationTime, ADrivenFieldLeavesTheDefaultOfOthers) {
  // No Transform gives a rotation: the driven one turns, the others keep VRML's default,
  // no rotation, the one driven by a sensor that starts later until then.
  Converted v =
      convert("DEF A Transform { children Shape { geometry Box { } } }\n"
              "Transform { translation 3 0 0 children Shape { geometry Box { } } }\n"
              "DEF B Transform { translation 6 0 0 children Shape { geometry Box { } } }\n"
              "DEF S TimeSensor { cycleInterval 4 }\n"
              "DEF L TimeSensor { cycleInterval 4 startTime 2 }\n"
              "DEF O OrientationInterpolator { key [0 1] keyValue [0 0 1 1, 0 0 1 2] }\n"
              "DEF Q OrientationInterpolator { key [0 1] keyValue [0 0 1 1, 0 0 1 2] }\n"
              "ROUTE S.fraction_changed TO O.set_fraction\n"
              "ROUTE L.fraction_changed TO Q.set_fraction\n"
              "ROUTE O.value_changed TO A.set_rotation\n"
              "ROUTE Q.value_changed TO B.set_rotation\n");
  EXPECT_NE(v.pov.find("matrix <1,0,0,0,1,0,0,0,1,3,0,0>"), std::string::npos) << v.pov;
  if (!have_povray()) GTEST_SKIP() << "povray not installed";
  expect_near(moved(v.pov, "Quarzel_frame2", "<1,0,0>", 1), {7, 0, 0}, "B before L starts");
}

} // namespace
