// X3D's classic encoding as the reader keeps it: the ROUTEs to an IMPORTed node reach the
// node of the Inline's file, and UNIT scales what it names only.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <unistd.h>

#include "parser.h"

namespace {

std::string write_file(const std::string& name, const std::string& text) {
  std::string path = testing::TempDir() + "x3d_" + std::to_string(::getpid()) + "_" + name;
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

const fieldType* field(SFNode* node, const char* name) {
  for (int32_t i = 0; i < node->fields.n_items(); ++i)
    if (is(node->fields.at(i)->name, name)) return node->fields.at(i)->value;
  return nullptr;
}

TEST(X3d, RouteToImportedNodeReachesTheInlinesNode) {
  std::string inner = write_file("house.x3dv", "#X3D V3.3 utf8\n"
                                               "DEF D Transform { }\n"
                                               "EXPORT D AS Door\n");
  std::string outer =
      write_file("top.x3dv", "#X3D V3.3 utf8\n"
                             "DEF House Inline { url \"" +
                                 inner +
                                 "\" }\n"
                                 "IMPORT House.Door AS Front\n"
                                 "DEF P PositionInterpolator { }\n"
                                 "ROUTE P.value_changed TO Front.set_translation\n");
  ParserObject p;
  ASSERT_EQ(p.parse(outer.c_str()), 0);
  Scene s = p.scene();
  ASSERT_EQ(s.routes.size(), 1u);
  auto* children = static_cast<const MFNode*>(field(s.nodes[0], "children"));
  ASSERT_TRUE(children && children->count == 1);
  EXPECT_EQ(s.routes[0].to, children->values[0]);
  EXPECT_STREQ(s.routes[0].event_in, "set_translation");
  EXPECT_EQ(s.routes[0].from, s.nodes[1]);
}

TEST(X3d, UnitScalesLengthsAndRotationAnglesOnly) {
  std::string path = write_file("units.x3dv", "#X3D V4.0 utf8\n"
                                              "UNIT length mm 0.001\n"
                                              "UNIT angle degree 0.5\n"
                                              "Transform { translation 1000 0 -2000\n"
                                              "  rotation 0 1 0 4 scale 3 3 3 }\n");
  ParserObject p;
  ASSERT_EQ(p.parse(path.c_str()), 0);
  SFNode* t = p.scene().nodes[0];
  auto* translation = static_cast<const SFVec3f*>(field(t, "translation"));
  auto* rotation = static_cast<const SFRotation*>(field(t, "rotation"));
  auto* scale = static_cast<const SFVec3f*>(field(t, "scale"));
  EXPECT_DOUBLE_EQ(translation->value[0], 1);
  EXPECT_DOUBLE_EQ(translation->value[2], -2);
  EXPECT_DOUBLE_EQ(rotation->value[1], 1); // the axis is no angle
  EXPECT_DOUBLE_EQ(rotation->value[3], 2);
  EXPECT_DOUBLE_EQ(scale->value[0], 3);
}

} // namespace

namespace {

const char* string_of(const fieldType* v) { return static_cast<const SFString*>(v)->value; }

// X3D's catalogue is made on the first X3D file and kept; the defaults it completes nodes
// with must outlive the run's memory, which a process converting many files releases.
TEST(X3d, CatalogueDefaultsOutliveARun) {
  std::string path = write_file("font.x3dv", "#X3D V3.3 utf8\nFontStyle { }\n");
  for (int run = 0; run < 2; ++run) {
    ParserObject p;
    ASSERT_EQ(p.parse(path.c_str()), 0);
    SFNode* font = p.scene().nodes[0];
    EXPECT_STREQ(string_of(field(font, "style")), "PLAIN");
    auto* family = static_cast<const MFString*>(field(font, "family"));
    ASSERT_EQ(family->count, 1);
    EXPECT_STREQ(family->values[0], "SERIF");
    arena().release();
  }
}

} // namespace
