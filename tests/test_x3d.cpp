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

namespace {

// A document whose markup the scan must follow through its blocks: a DOCTYPE and a
// comment with quotes in them, a CDATA section ending in "]]]>", and long values on one
// line, over CR LF line ends, and with a character reference, which expat then reads
// from the word that holds it on.
std::string scanned_document(std::string& numbers) {
  for (int i = 0; i < 40; ++i)
    numbers += std::to_string(i) + " " + std::to_string(i + 1) + " 0 -1 ";
  return "<?xml version='1.0' encoding='UTF-8'?>\n"
         "<!DOCTYPE X3D PUBLIC \"a'b\" 'c>d'>\n"
         "<X3D><!-- <Coordinate point='1 2 3'/> --><Scene>\n"
         "<Script><![CDATA[ x = '<a>'; ]]]></Script>\n"
         "<IndexedFaceSet coordIndex='" +
         numbers + "'><Coordinate point='" + numbers +
         "'/></IndexedFaceSet><Box/>\n"
         "<IndexedFaceSet coordIndex='\r\n" +
         numbers + "\r\n" + numbers +
         "12&#51;4 5'/>\n"
         "</Scene></X3D>\n";
}

struct Scanned {
  std::string fed;
  std::vector<LongValue> values;
  XmlPlace box; // the place of the Box, whose element follows two long values on their line
};

Scanned scan(const std::string& doc, size_t block) {
  LongValues values(true);
  Scanned s;
  std::string fed;
  for (size_t at = 0; at < doc.size(); at += block) {
    values.pass(doc.data() + at, std::min(block, doc.size() - at), fed);
    s.fed += fed;
  }
  const char* names[] = {"coordIndex", "point", "coordIndex"};
  size_t tag = 0;
  for (const char* name : names) {
    tag = s.fed.find(is(name, "point") ? "<Coordinate" : "<IndexedFaceSet", tag + 1);
    LongValue v;
    EXPECT_TRUE(values.take(static_cast<long long>(tag), name, v)) << name;
    s.values.push_back(v);
  }
  size_t box = s.fed.find("<Box");
  size_t line_start = s.fed.rfind('\n', box) + 1;
  s.box = values.place({5, static_cast<long>(box - line_start)});
  return s;
}

// The long values' bytes are left out of what expat reads, and found again at their
// places in the document, however the document comes in blocks.
TEST(X3d, LongValuesOfTheXmlEncodingAreFoundInTheirPlaces) {
  std::string numbers;
  std::string doc = scanned_document(numbers);
  Scanned whole = scan(doc, doc.size());
  EXPECT_NE(whole.fed.find("<IndexedFaceSet coordIndex=''><Coordinate point=''/>"),
            std::string::npos);
  EXPECT_NE(whole.fed.find("<IndexedFaceSet coordIndex='12&#51;4 5'/>"), std::string::npos);
  EXPECT_NE(whole.fed.find("<!-- <Coordinate point='1 2 3'/> -->"), std::string::npos);
  const LongValue& first = whole.values[0];
  EXPECT_EQ(doc.substr(first.start, first.end - first.start), numbers);
  EXPECT_EQ(first.from.line, 5);
  EXPECT_EQ(first.from.column, 28);
  EXPECT_EQ(first.to.column, 28 + static_cast<long>(numbers.size()));
  // The Box stands after both values of its line.
  size_t box = doc.find("<Box");
  EXPECT_EQ(whole.box.line, 5);
  EXPECT_EQ(whole.box.column, static_cast<long>(box - doc.rfind('\n', box) - 1));
  // The third value ends before the word that holds the reference, on its third line.
  const LongValue& third = whole.values[2];
  EXPECT_EQ(doc.substr(third.start, third.end - third.start), "\r\n" + numbers + "\r\n" + numbers);
  EXPECT_EQ(third.from.line, 6);
  EXPECT_EQ(third.to.line, 8);
  EXPECT_EQ(third.to.column, static_cast<long>(numbers.size()));
  for (size_t block : {1, 2, 3, 7, 64}) {
    Scanned cut = scan(doc, block);
    EXPECT_EQ(cut.fed, whole.fed) << block;
    for (size_t i = 0; i < whole.values.size(); ++i) {
      EXPECT_EQ(cut.values[i].start, whole.values[i].start) << block;
      EXPECT_EQ(cut.values[i].end, whole.values[i].end) << block;
      EXPECT_EQ(cut.values[i].to.line, whole.values[i].to.line) << block;
      EXPECT_EQ(cut.values[i].to.column, whole.values[i].to.column) << block;
    }
    EXPECT_EQ(cut.box.column, whole.box.column) << block;
  }
}

} // namespace
