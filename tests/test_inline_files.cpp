// Inline files read once: the Inlines of one file place the very same nodes, read once,
// unless the reading depended on what stands outside the file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "parser.h"

namespace fs = std::filesystem;

namespace {

// A fresh directory for each scene, holding files of VRML text.
class InlineFiles : public testing::Test {
protected:
  void SetUp() override {
    static int n = 0;
    dir = fs::path(testing::TempDir()) /
          ("inline_files_" + std::to_string(::getpid()) + "_" + std::to_string(n++));
    fs::create_directories(dir);
  }
  void file(const std::string& name, const std::string& text) {
    fs::create_directories((dir / name).parent_path());
    std::ofstream(dir / name, std::ios::binary) << "#VRML V2.0 utf8\n" << text;
  }
  // The scene of in.wrl holding `text`, read by `p`.
  Scene read(ParserObject& p, const std::string& text) {
    file("in.wrl", text);
    EXPECT_EQ(p.parse((dir / "in.wrl").c_str()), 0) << text;
    return p.scene();
  }
  fs::path dir;
};

// The children an Inline placed.
const MFNode* children(SFNode* n) {
  for (int32_t i = 0; i < n->fields.n_items(); ++i)
    if (is(n->fields.at(i)->name, "children")) return static_cast<MFNode*>(n->fields.at(i)->value);
  return nullptr;
}

SFNode* child(SFNode* n, int i = 0) { return children(n)->values[i]; }

TEST_F(InlineFiles, TheSameFileGivesTheSameNodesAndItsRoutesOnce) {
  file("parts/spin.wrl",
       "DEF T TimeSensor { loop TRUE }\n"
       "DEF X Transform { children Shape { geometry Box { } } }\n"
       "DEF O OrientationInterpolator { key [ 0 1 ] keyValue [ 0 1 0 0, 0 1 0 3 ] }\n"
       "ROUTE T.fraction_changed TO O.set_fraction\n"
       "ROUTE O.value_changed TO X.set_rotation\n");
  ParserObject p;
  // The second url of the last Inline names the same file another way, after a url that
  // names no file.
  Scene s = read(p, "Inline { url \"parts/spin.wrl\" }\n"
                    "Transform { children Inline { url \"parts/spin.wrl\" } }\n"
                    "Inline { url [ \"nothing.wrl\" \"parts/../parts/spin.wrl\" ] }\n");
  ASSERT_EQ(s.nodes.size(), 3u);
  const MFNode* first = children(s.nodes[0]);
  ASSERT_EQ(first->count, 3);
  EXPECT_EQ(children(child(s.nodes[1])), first);
  EXPECT_EQ(children(s.nodes[2]), first);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(first->values[i]->reused);
  ASSERT_EQ(s.routes.size(), 2u) << "the file's routes, once";
  EXPECT_EQ(s.routes[0].from, first->values[0]);
  EXPECT_EQ(s.routes[1].to, first->values[1]);
}

// The names an Inline's file defines are known after each of its Inlines, as they would
// be had the file been read again: the newest entry of a name is the one found.
TEST_F(InlineFiles, PlacedAgainItsNamesAreEnteredAgain) {
  file("lib.wrl", "PROTO Bar [ ] { Cylinder { } }\nDEF PART Cone { }\n");
  ParserObject p;
  Scene s = read(p, "Inline { url \"lib.wrl\" }\n"
                    "PROTO Bar [ ] { Sphere { } }\n"
                    "DEF PART Box { }\n"
                    "Inline { url \"lib.wrl\" }\n"
                    "Bar { }\n"
                    "Shape { geometry USE PART }\n");
  ASSERT_EQ(s.nodes.size(), 5u);
  EXPECT_EQ(children(s.nodes[2]), children(s.nodes[0]));
  EXPECT_STREQ(s.nodes[3]->type_name, "Cylinder");
  nodeField* geometry = s.nodes[4]->fields.at(0);
  EXPECT_EQ(geometry->value, child(s.nodes[0])) << "PART is the file's Cone";
}

// A file that USEs a name defined outside it, or names a PROTO declared outside it, or
// fails to find a name, may read differently each time: it is read again.
TEST_F(InlineFiles, AFileThatLooksOutsideIsReadEachTime) {
  file("uses.wrl", "Shape { appearance Appearance { material USE M } geometry Box { } }\n");
  file("proto.wrl", "Dot { }\n");
  file("route.wrl", "DEF T TimeSensor { }\nROUTE T.fraction_changed TO Later.set_fraction\n");
  ParserObject p;
  Scene s = read(p, "DEF M Material { diffuseColor 1 0 0 }\n"
                    "PROTO Dot [ ] { Sphere { } }\n"
                    "Inline { url \"uses.wrl\" } Inline { url \"proto.wrl\" }\n"
                    "Inline { url \"route.wrl\" }\n"
                    "DEF M Material { diffuseColor 0 0 1 }\n"
                    "PROTO Dot [ ] { Box { } }\n"
                    "DEF Later ScalarInterpolator { }\n"
                    "Inline { url \"uses.wrl\" } Inline { url \"proto.wrl\" }\n"
                    "Inline { url \"route.wrl\" }\n");
  ASSERT_EQ(s.nodes.size(), 9u);
  SFNode* red = s.nodes[0];
  SFNode* blue = s.nodes[4];
  auto material = [](SFNode* shape) {
    auto* appearance = static_cast<SFNode*>(shape->fields.at(0)->value);
    return appearance->fields.at(0)->value;
  };
  EXPECT_EQ(material(child(s.nodes[1])), red);
  EXPECT_EQ(material(child(s.nodes[6])), blue);
  EXPECT_STREQ(child(s.nodes[2])->type_name, "Sphere");
  EXPECT_STREQ(child(s.nodes[7])->type_name, "Box");
  EXPECT_NE(child(s.nodes[3]), child(s.nodes[8]));
  ASSERT_EQ(s.routes.size(), 1u) << "the second reading finds Later";
  EXPECT_EQ(s.routes[0].from, child(s.nodes[8]));
}

// The file's own names, and PROTOs it declares, are no looking outside.
TEST_F(InlineFiles, AFileOfItsOwnNamesIsReadOnce) {
  file("own.wrl", "PROTO Leg [ field SFFloat h 1 ] { Cylinder { height IS h } }\n"
                  "DEF A Appearance { material Material { } }\n"
                  "Transform { children [ Shape { appearance USE A geometry Leg { h 2 } } ] }\n"
                  "Inline { url \"leaf.wrl\" }\n");
  file("leaf.wrl", "Sphere { }\n");
  ParserObject p;
  Scene s = read(p, "Inline { url \"own.wrl\" } Inline { url \"own.wrl\" }\n");
  EXPECT_EQ(children(s.nodes[0]), children(s.nodes[1]));
}

// IMPORTs tell the Inlines of a file with EXPORTs apart: each reads the file.
TEST_F(InlineFiles, AFileWithExportsIsReadForEachInline) {
  std::ofstream(dir / "door.x3dv") << "#X3D V3.3 utf8\nDEF D Transform { }\nEXPORT D AS Door\n";
  std::ofstream(dir / "in.x3dv") << "#X3D V3.3 utf8\n"
                                    "DEF A Inline { url \"door.x3dv\" }\n"
                                    "DEF B Inline { url \"door.x3dv\" }\n"
                                    "IMPORT A.Door AS DA\nIMPORT B.Door AS DB\n"
                                    "DEF P PositionInterpolator { }\n"
                                    "ROUTE P.value_changed TO DA.set_translation\n";
  ParserObject p;
  ASSERT_EQ(p.parse((dir / "in.x3dv").c_str()), 0);
  Scene s = p.scene();
  ASSERT_EQ(s.nodes.size(), 3u);
  EXPECT_NE(child(s.nodes[0]), child(s.nodes[1]));
  ASSERT_EQ(s.routes.size(), 1u);
  EXPECT_EQ(s.routes[0].to, child(s.nodes[0]));
}

// The same file in another directory (a hard link) resolves its relative urls there.
TEST_F(InlineFiles, TheSameFileInAnotherDirectoryIsReadThere) {
  file("a/part.wrl", "Inline { url \"piece.wrl\" }\n");
  file("a/piece.wrl", "Box { }\n");
  file("b/piece.wrl", "Sphere { }\n");
  fs::create_hard_link(dir / "a/part.wrl", dir / "b/part.wrl");
  ParserObject p;
  Scene s = read(p, "Inline { url \"a/part.wrl\" } Inline { url \"b/part.wrl\" }\n");
  EXPECT_STREQ(child(child(s.nodes[0]))->type_name, "Box");
  EXPECT_STREQ(child(child(s.nodes[1]))->type_name, "Sphere");
}

} // namespace
