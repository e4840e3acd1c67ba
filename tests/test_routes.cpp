// ROUTEs as the reader keeps them: between nodes of the finished tree, in files, Inline
// files and PROTO bodies, through events of instances bound by IS.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <unistd.h>

#include "parser.h"

namespace {

std::string write_scene(const std::string& name, const std::string& text) {
  std::string path = testing::TempDir() + "routes_" + std::to_string(::getpid()) + "_" + name;
  std::ofstream(path, std::ios::binary) << "#VRML V2.0 utf8\n" << text;
  return path;
}

// The scene of a file holding `text`, read by `p`.
Scene read_scene(ParserObject& p, const std::string& name, const std::string& text) {
  std::string path = write_scene(name, text);
  EXPECT_EQ(p.parse(path.c_str()), 0) << text;
  return p.scene();
}

// A route as names: "TYPE.event -> TYPE.event".
std::string text(const Route& r) {
  return std::string(r.from->type_name) + "." + r.event_out + " -> " + r.to->type_name + "." +
         r.event_in;
}

// The nodes of the tree by a depth-first walk over SFNode and MFNode fields.
void walk(SFNode* n, std::vector<SFNode*>& all) {
  if (!n) return;
  all.push_back(n);
  for (int32_t i = 0; i < n->fields.n_items(); ++i) {
    fieldType* v = n->fields.at(i)->value;
    if (v && v->type == SFNODE) walk(static_cast<SFNode*>(v), all);
    if (v && v->type == MFNODE)
      for (int k = 0; k < static_cast<MFNode*>(v)->count; ++k)
        walk(static_cast<MFNode*>(v)->values[k], all);
  }
}

bool in_tree(const Scene& s, const SFNode* node) {
  std::vector<SFNode*> all;
  for (SFNode* n : s.nodes) walk(n, all);
  return std::find(all.begin(), all.end(), node) != all.end();
}

TEST(Routes, TopLevelInEveryWrittenForm) {
  ParserObject p;
  Scene s = read_scene(p, "top.wrl",
                       "DEF T TimeSensor { }\n"
                       "DEF P PositionInterpolator { }\n"
                       "DEF X Transform { }\n"
                       "ROUTE T.fraction_changed TO P.set_fraction\n"
                       "ROUTE P . value_changed TO X. set_translation\n"
                       "ROUTE P .value_changed TO X.translation\n");
  ASSERT_EQ(s.routes.size(), 3u);
  EXPECT_EQ(text(s.routes[0]), "TimeSensor.fraction_changed -> PositionInterpolator.set_fraction");
  EXPECT_EQ(text(s.routes[1]), "PositionInterpolator.value_changed -> Transform.set_translation");
  EXPECT_EQ(text(s.routes[2]), "PositionInterpolator.value_changed -> Transform.translation");
  EXPECT_EQ(s.routes[0].from, s.nodes[0]);
  EXPECT_EQ(s.routes[0].to, s.nodes[1]);
  EXPECT_EQ(s.routes[1].to, s.nodes[2]);
}

TEST(Routes, InAnInlineFile) {
  write_scene("inlined.wrl", "DEF T TimeSensor { }\nDEF S ScalarInterpolator { }\n"
                             "ROUTE T.fraction_changed TO S.set_fraction\n");
  ParserObject p;
  Scene s =
      read_scene(p, "inliner.wrl",
                 "Inline { url \"routes_" + std::to_string(::getpid()) + "_inlined.wrl\" }\n");
  ASSERT_EQ(s.routes.size(), 1u);
  EXPECT_TRUE(in_tree(s, s.routes[0].from));
  EXPECT_TRUE(in_tree(s, s.routes[0].to));
}

// Each instance's routes join its own copies: the sensor and interpolator beside the
// body's first node are copied for it, and the Transform the route reaches is the one
// the instance draws.
TEST(Routes, InPROTOBodiesPerInstance) {
  ParserObject p;
  Scene s =
      read_scene(p, "spin.wrl",
                 "PROTO Spin [ ] {\n"
                 "  DEF X Transform { children Shape { geometry Box { } } }\n"
                 "  DEF T TimeSensor { loop TRUE }\n"
                 "  DEF O OrientationInterpolator { key [ 0 1 ] keyValue [ 0 1 0 0, 0 1 0 3 ] }\n"
                 "  ROUTE T.fraction_changed TO O.set_fraction\n"
                 "  ROUTE O.value_changed TO X.set_rotation\n"
                 "}\n"
                 "Spin { }\n"
                 "PROTO Outer [ ] { Group { children Spin { } } }\n"
                 "Outer { }\n");
  ASSERT_EQ(s.routes.size(), 4u);
  for (size_t k = 0; k < 4; k += 2) {
    EXPECT_EQ(text(s.routes[k]),
              "TimeSensor.fraction_changed -> OrientationInterpolator.set_fraction");
    EXPECT_EQ(text(s.routes[k + 1]),
              "OrientationInterpolator.value_changed -> Transform.set_rotation");
    EXPECT_EQ(s.routes[k].to, s.routes[k + 1].from) << "instance " << k / 2;
    EXPECT_TRUE(in_tree(s, s.routes[k + 1].to)) << "instance " << k / 2;
    EXPECT_FALSE(in_tree(s, s.routes[k].from)) << "the sensor is not drawn";
  }
  EXPECT_EQ(s.routes[1].to, s.nodes[0]);
  EXPECT_NE(s.routes[0].from, s.routes[2].from);
  EXPECT_NE(s.routes[1].to, s.routes[3].to);
}

// An instance's event stands for the body's events bound to it by IS: eventIns, eventOuts
// and exposedFields alike.
TEST(Routes, ThroughEventsOfInstances) {
  ParserObject p;
  Scene s = read_scene(p, "door.wrl",
                       "PROTO Door [ eventIn SFFloat open eventOut SFVec3f moved\n"
                       "             exposedField SFVec3f place 0 0 0 ] {\n"
                       "  Transform { translation IS place }\n"
                       "  PositionInterpolator { set_fraction IS open value_changed IS moved }\n"
                       "}\n"
                       "DEF D Door { }\n"
                       "DEF T TimeSensor { }\n"
                       "DEF X Transform { }\n"
                       "ROUTE T.fraction_changed TO D.open\n"
                       "ROUTE D.moved TO X.set_translation\n"
                       "ROUTE D.moved TO D.set_place\n");
  ASSERT_EQ(s.routes.size(), 3u);
  EXPECT_EQ(text(s.routes[0]), "TimeSensor.fraction_changed -> PositionInterpolator.set_fraction");
  EXPECT_EQ(text(s.routes[1]), "PositionInterpolator.value_changed -> Transform.set_translation");
  EXPECT_EQ(s.routes[1].to, s.nodes[2]);
  EXPECT_EQ(s.routes[0].to, s.routes[1].from);
  EXPECT_EQ(s.routes[2].to, s.nodes[0]); // the Door's Transform
  EXPECT_EQ(s.routes[2].event_in, std::string("translation"));
}

} // namespace
