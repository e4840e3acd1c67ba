// Parts used many times are written once: declared as Q_part_N in their own coordinates
// and placed as `object { Q_part_N matrix <...> }`, where the picture stays the same.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "parser.h"
#include "pov.h"

namespace {

std::string temp_path(const char* what) {
  static int n = 0;
  return testing::TempDir() + what + std::to_string(::getpid()) + "_" + std::to_string(n++);
}

// The scene converted, as text; "" when the conversion failed. `extra` files are written
// beside it first.
std::string converted(const std::string& scene,
                      const std::vector<std::pair<std::string, std::string>>& extra = {},
                      const char* header = "#VRML V2.0 utf8\n") {
  std::string dir = temp_path("parts_");
  std::filesystem::create_directories(dir);
  for (const auto& [name, text] : extra)
    std::ofstream(dir + "/" + name, std::ios::binary) << "#VRML V2.0 utf8\n" << text;
  std::string path = dir + "/in.wrl";
  std::ofstream(path, std::ios::binary) << header << scene;
  ParserObject parser;
  if (parser.parse(path.c_str()) != 0) return "";
  if (do_POV_output(parser.scene(), "in.wrl", nullptr) != 0) return "";
  return out.text();
}

int count(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The options of one case, undone when it ends.
struct Options {
  ~Options() {
    do_backface_culling = 0;
    declared_name.clear();
    frame_objects = false;
  }
};

const std::string mesh_shape =
    "Shape { geometry IndexedFaceSet { coord Coordinate { point [ 0 0 0, 1 0 0, 0 1 0 ] } "
    "coordIndex [ 0 1 2 ] } }";

// A DEF'd group with a mesh and a box, met at the DEF and again through two USEs.
const std::string used_group = "DEF P Group { children [ " + mesh_shape +
                               " Shape { geometry Box { } } ] }\n"
                               "Transform { translation 3 0 0 children USE P }\n"
                               "Transform { translation 0 3 0 rotation 0 0 1 1 children USE P }\n";

TEST(Parts, AUsedGroupIsDeclaredOnceAndPlacedAtEachUse) {
  std::string t = converted(used_group);
  EXPECT_EQ(count(t, "#declare Q_part_1 = union {"), 1) << t;
  EXPECT_EQ(count(t, "mesh2 {"), 1) << t;
  EXPECT_EQ(count(t, "box {"), 1) << t;
  EXPECT_EQ(count(t, "object { Q_part_1 matrix <1,0,0,0,1,0,0,0,1,0,0,0> }"), 1) << t;
  EXPECT_EQ(count(t, "object { Q_part_1 matrix <1,0,0,0,1,0,0,0,1,3,0,0> }"), 1) << t;
  EXPECT_EQ(
      count(t, "object { Q_part_1 matrix <0.540302,0.841471,0,-0.841471,0.540302,0,0,0,1,0,3,0> }"),
      1)
      << t;
  // The declaration comes before its first placement, in the part's own coordinates.
  EXPECT_LT(t.find("#declare Q_part_1"), t.find("object { Q_part_1"));
  EXPECT_NE(t.find("box { <1,1,1>, <-1,-1,-1> matrix <1,0,0,0,1,0,0,0,1,0,0,0>"), std::string::npos)
      << t;
}

TEST(Parts, AnInlineFilePlacedTwiceIsDeclaredOnce) {
  std::string t =
      converted("Transform { translation 1 0 0 children Inline { url \"part.wrl\" } }\n"
                "Transform { translation 5 0 0 children Inline { url \"part.wrl\" } }\n",
                {{"part.wrl", mesh_shape + "\nShape { geometry Sphere { } }\n"}});
  EXPECT_EQ(count(t, "#declare Q_part_1 = union {"), 1) << t;
  EXPECT_EQ(count(t, "mesh2 {"), 1) << t;
  EXPECT_EQ(count(t, "object { Q_part_1 matrix <1,0,0,0,1,0,0,0,1,1,0,0> }"), 1) << t;
  EXPECT_EQ(count(t, "object { Q_part_1 matrix <1,0,0,0,1,0,0,0,1,5,0,0> }"), 1) << t;
}

TEST(Parts, OneObjectIsDeclaredAsAnObjectNotAUnion) {
  std::string t =
      converted("DEF M " + mesh_shape + "\nTransform { translation 1 0 0 children USE M }\n");
  EXPECT_EQ(count(t, "#declare Q_part_1 = object {"), 1) << t;
  EXPECT_EQ(count(t, "object { Q_part_1 "), 2) << t;
}

TEST(Parts, NestedUsesAreEachDeclaredOnce) {
  // A used group inside a used group: the inner part is declared first, and placed twice
  // inside the outer one, which is placed three times.
  std::string t = converted("DEF In Group { children [ " + mesh_shape +
                            " ] }\n"
                            "DEF Out Group { children [ USE In Transform { translation 2 0 0 "
                            "children USE In } Shape { geometry Sphere { } } ] }\n"
                            "Transform { translation 0 5 0 children USE Out }\n"
                            "Transform { translation 0 9 0 children USE Out }\n");
  EXPECT_EQ(count(t, "mesh2 {"), 1) << t;
  EXPECT_EQ(count(t, "#declare Q_part_"), 2) << t;
  size_t outer = t.find("#declare Q_part_2 = union {");
  ASSERT_NE(outer, std::string::npos) << t;
  EXPECT_LT(t.find("#declare Q_part_1"), outer);
  // The top-level In, then twice inside Out.
  EXPECT_EQ(count(t, "object { Q_part_1 "), 3) << t;
  EXPECT_EQ(count(t, "object { Q_part_2 "), 3) << t;
}

TEST(Parts, UsesInsideEachProtoInstance) {
  // A PROTO body whose mesh is used twice: each instance (the two differ in the colour
  // the mesh takes) has its own copy of the body, and so its own part, placed twice.
  std::string t = converted(
      "PROTO Pair [ field SFColor tint 1 1 1 ] { Group { children [ DEF M Group { children "
      "Shape { appearance Appearance { material Material { diffuseColor IS tint } } geometry "
      "IndexedFaceSet { coord Coordinate { point [ 0 0 0, 1 0 0, 0 1 0 ] } coordIndex [ 0 1 2 ] "
      "} } } Transform { translation 1 0 0 children USE M } ] } }\n"
      "Pair { }\nTransform { translation 0 4 0 children Pair { tint 1 0 0 } }\n");
  EXPECT_EQ(count(t, "#declare Q_part_"), 2) << t;
  EXPECT_EQ(count(t, "mesh2 {"), 2) << t;
  EXPECT_EQ(count(t, "object { Q_part_1 "), 2) << t;
  EXPECT_EQ(count(t, "object { Q_part_2 "), 2) << t;
}

TEST(Parts, APartOfOnePlacementPlacesTheInnerPart) {
  // W holds nothing but a placement of M: its uses place M itself.
  std::string t = converted("DEF M " + mesh_shape +
                            "\nDEF W Transform { translation 1 0 0 children USE M }\n"
                            "Transform { translation 0 5 0 children USE W }\n");
  EXPECT_EQ(count(t, "#declare Q_part_"), 1) << t;
  EXPECT_EQ(count(t, "object { Q_part_1 matrix <1,0,0,0,1,0,0,0,1,1,5,0> }"), 1) << t;
  EXPECT_EQ(count(t, "object { Q_part_1 "), 3) << t;
}

TEST(Parts, WhatIsWrittenByWhereItStandsIsWrittenOutAtEachUse) {
  // The group holding it is written out at each use; the mesh beside it, which stands
  // anywhere alike, is still a part of its own.
  struct Case {
    const char* what;
    std::string inside;
  };
  const Case cases[] = {
      {"a PointLight", "PointLight { location 0 9 0 }"},
      {"a SpotLight", "SpotLight { location 0 9 0 }"},
      {"a DirectionalLight", "DirectionalLight { }"},
      {"a Viewpoint", "Viewpoint { }"},
      {"a Background", "Background { skyColor 0 0 1 }"},
      {"Fog", "Fog { visibilityRange 10 }"},
      {"a NavigationInfo", "NavigationInfo { headlight FALSE }"},
      {"a Billboard", "Billboard { children Shape { geometry Box { } } }"},
  };
  for (const Case& c : cases) {
    std::string t = converted("DEF P Group { children [ " + mesh_shape + " Shape { geometry " +
                              "Sphere { } } " + c.inside +
                              " ] }\nTransform { translation 3 0 0 children USE P }\n");
    EXPECT_EQ(count(t, "#declare Q_part_"), 1) << c.what << "\n" << t;
    EXPECT_EQ(count(t, "#declare Q_part_1 = object {"), 1) << c.what << "\n" << t;
    EXPECT_EQ(count(t, "sphere {"), 2) << c.what << "\n" << t;
  }
}

TEST(Parts, BackfaceCullingWritesEveryUseOut) {
  Options restore;
  do_backface_culling = 1;
  std::string t = converted("Viewpoint { }\n" + used_group);
  EXPECT_EQ(count(t, "Q_part_"), 0) << t;
}

TEST(Parts, AGeometryNodeAmongAGroupsChildrenIsAPartToo) {
  // Outside a Shape a geometry is written as a Shape without appearance writes it.
  std::string t = converted("Group { children [ DEF M IndexedFaceSet { coord Coordinate { point [ "
                            "0 0 0, 1 0 0, 0 1 0 ] } coordIndex [ 0 1 2 ] } ] }\n"
                            "Transform { translation 2 0 0 children USE M }\n");
  EXPECT_EQ(count(t, "#declare Q_part_1 = object {"), 1) << t;
  EXPECT_EQ(count(t, "mesh2 {"), 1) << t;
  EXPECT_EQ(count(t, "object { Q_part_1 "), 2) << t;
}

TEST(Parts, ASingleSphereUsedAgainStaysAsItIs) {
  std::string t = converted("DEF S Shape { geometry Sphere { } }\n"
                            "Transform { translation 3 0 0 children USE S }\n");
  EXPECT_EQ(count(t, "Q_part_"), 0) << t;
  EXPECT_EQ(count(t, "sphere {"), 2) << t;
}

TEST(Parts, APartThatWritesNothingIsNeitherDeclaredNorPlaced) {
  // Two Shapes without geometry: nothing to write, however often they are used.
  std::string t = converted("DEF P Group { children [ Shape { } Shape { } ] }\n"
                            "Transform { translation 3 0 0 children USE P }\n");
  EXPECT_EQ(count(t, "Q_part_"), 0) << t;
}

TEST(Parts, APlacementAroundALightIsWrittenOutAndItsShapesDoNotBlockIt) {
  // The light stands inside the second placement's box only.
  std::string t = converted("PointLight { location 3.5 0.2 0 }\n" + used_group);
  EXPECT_EQ(count(t, "object { Q_part_1 "), 2) << t;
  EXPECT_EQ(count(t, "mesh2 {"), 2) << t;
  EXPECT_EQ(count(t, "no_shadow"), 2) << t;
}

TEST(Parts, APartMetFirstWhereItIsHiddenIsDeclaredWholeAndPlacedWhereItIsShown) {
  // X3D's visible FALSE hides the first use only.
  std::string t = converted("Group { visible FALSE children DEF P Group { children [ " +
                                mesh_shape + " Shape { geometry Box { } } ] } }\n" +
                                "Transform { translation 3 0 0 children USE P }\n" +
                                "Transform { translation 0 3 0 children USE P }\n",
                            {}, "#X3D V4.0 utf8\nPROFILE Immersive\n");
  EXPECT_EQ(count(t, "#declare Q_part_1 = union {"), 1) << t;
  EXPECT_EQ(count(t, "mesh2 {"), 1) << t;
  EXPECT_EQ(count(t, "object { Q_part_1 "), 2) << t;
}

TEST(Parts, FramingIsTheSameAsWithTheUsesWrittenOut) {
  Options restore;
  frame_objects = true;
  const std::string part = "Group { children [ " + mesh_shape +
                           " Transform { rotation 1 0 0 0.5 children Shape { geometry Cylinder { "
                           "} } } ] }";
  const char* places[] = {"translation 3 1 0 rotation 1 1 0 0.7",
                          "translation -3 0 1 rotation 0 1 0 1.3 scale 2 1 1"};
  std::string used = "DEF P " + part + "\n", copied = part + "\n";
  for (const char* at : places) {
    used += std::string("Transform { ") + at + " children USE P }\n";
    copied += std::string("Transform { ") + at + " children " + part + " }\n";
  }
  std::string a = converted(used), b = converted(copied);
  ASSERT_EQ(count(a, "object { Q_part_1 "), 3) << a;
  auto camera = [](const std::string& t) { return t.substr(t.find("#declare Quarzel_camera")); };
  EXPECT_EQ(camera(a), camera(b));
}

TEST(Parts, DoublingGroupsConvertIntoAFewDeclarations) {
  // 31 groups each holding two uses of the one before: 2^31 boxes written out.
  std::string scene = "DEF L0 Group { children [ Shape { geometry Box { } } Shape { geometry "
                      "Sphere { } } ] }\n";
  for (int k = 1; k <= 31; ++k)
    scene += "DEF L" + std::to_string(k) + " Group { children [ USE L" + std::to_string(k - 1) +
             " Transform { translation 1 0 0 children USE L" + std::to_string(k - 1) + " } ] }\n";
  std::string t = converted(scene);
  EXPECT_EQ(count(t, "#declare Q_part_"), 31) << t.substr(0, 2000); // all but the top one
  EXPECT_LT(t.size(), 20000u);
}

TEST(Parts, DeclaredFilesKeepTheirPartsToThemselves) {
  // With -d, the parts are local to the file that an includer reads.
  Options restore;
  declared_name = "Board";
  std::string t = converted(used_group);
  EXPECT_EQ(count(t, "#local Q_part_1 = union {"), 1) << t;
  EXPECT_EQ(count(t, "#declare Q_part_"), 0) << t;
  EXPECT_LT(t.find("#declare Board = union {"), t.find("#local Q_part_1"));
}

} // namespace
