/*
 * Checks how standard nodes are looked up by name and how their fields are typed, completed with
 * defaults and found. A lookup leaves its result in two shared function pointers, type_function
 * and finish_function, so it must come before any call through them, and the next lookup replaces
 * both. The finish functions append the fields a node lacks, and find_field then searches the
 * node's list from its cursor.
 */
#include <gtest/gtest.h>

#include "parser.h"

namespace {

TEST(Catalogue, Lookup) {
  EXPECT_EQ(find_standard_node("Box"), 1);
  EXPECT_EQ(find_standard_node("Anchor"), 1);
  EXPECT_EQ(type_function("parameter"), MFSTRING);
  EXPECT_EQ(find_standard_node("Script"), 1);
  EXPECT_EQ(type_function("mustEvaluate"), SFBOOL);
  // Names are case-sensitive, and a failed lookup resets both pointers, so the functions of the
  // last node found cannot be called by mistake.
  for (const char* other : {"box", "", "MyProto"}) {
    EXPECT_EQ(find_standard_node(other), 0);
    EXPECT_EQ(finish_function, finish_error);
    EXPECT_EQ(type_function, type_error);
  }
  EXPECT_EQ(Cone_types("bottomRadius"), SFFLOAT);
  // Here -1 marks a name the node knows but gives no type code, while 0 below marks one it lacks.
  EXPECT_EQ(Viewpoint_types("set_bind"), -1);
  EXPECT_EQ(Box_types("radius"), 0);
  EXPECT_EQ(Extrusion_types("crossSection"), MFVEC2F);
  EXPECT_EQ(Extrusion_types("orientation"), MFROTATION);
}

std::vector<std::string> names(SFNode& n) {
  std::vector<std::string> v;
  for (int i = 0; i < n.fields.n_items(); ++i) v.push_back(n.fields.at(i)->name);
  return v;
}

TEST(Catalogue, CompletionKeepsGivenFieldsFirst) {
  SFNode cone;
  cone.type_name = "Cone";
  SFFloat height{};
  height.type = SFFLOAT;
  height.value = 5;
  nodeField given{"height", &height};
  cone.fields.add(&given);
  EXPECT_EQ(finish_Cone(&cone), 1);
  EXPECT_EQ(names(cone), (std::vector<std::string>{"height", "bottomRadius", "side", "bottom"}));
  EXPECT_EQ(finish_Cone(&cone), 1);
  EXPECT_EQ(cone.fields.n_items(), 4) << "completing twice adds nothing";
  EXPECT_EQ(static_cast<SFFloat*>(find_field(&cone, "height")->value)->value, 5);
}

TEST(Catalogue, Defaults) {
  SFNode vp, ifs, e1, e2;
  finish_Viewpoint(&vp);
  // Compared exactly: a default computed as pi/4, 0.78539816..., would fail.
  EXPECT_EQ(static_cast<SFFloat*>(find_field(&vp, "fieldOfView")->value)->value, 0.785398);
  EXPECT_EQ(static_cast<SFVec3f*>(find_field(&vp, "position")->value)->value[2], 10);
  EXPECT_STREQ(static_cast<SFString*>(find_field(&vp, "description")->value)->value, "");
  finish_IndexedFaceSet(&ifs);
  EXPECT_EQ(ifs.fields.n_items(), 14);
  auto* ci = static_cast<MFInt32*>(find_field(&ifs, "coordIndex")->value);
  EXPECT_EQ(ci->count, 0);
  EXPECT_EQ(ci->values, nullptr);
  EXPECT_EQ(find_field(&ifs, "coord")->value, nullptr);
  finish_Extrusion(&e1);
  finish_Extrusion(&e2);
  auto* c1 = static_cast<MFVec2f*>(find_field(&e1, "crossSection")->value);
  auto* c2 = static_cast<MFVec2f*>(find_field(&e2, "crossSection")->value);
  EXPECT_EQ(c1->count, 5);
  // Both nodes point at one default array, so changing it through one node would change the other.
  EXPECT_EQ(c1->values, c2->values);
}

TEST(Catalogue, FindFieldStartsAtCursor) {
  SFNode box;
  box.type_name = "Box";
  SFVec3f a{}, b{};
  nodeField fa{"size", &a}, fb{"size", &b};
  box.fields.add(&fa);
  box.fields.add(&fb);
  // Adding left the cursor on fb, so the search meets it before fa.
  EXPECT_EQ(find_field(&box, "size"), &fb);
  box.fields.start();
  EXPECT_EQ(find_field(&box, "size"), &fa);
}

TEST(CatalogueDeathTest, MissingFieldEndsProgram) {
  SFNode sphere;
  sphere.type_name = "Sphere";
  finish_Sphere(&sphere);
  EXPECT_EXIT(find_field(&sphere, "size"), testing::ExitedWithCode(1),
              "Internal error: Sphere missing field size\n");
}

} // namespace
