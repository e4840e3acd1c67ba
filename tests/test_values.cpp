/*
 * Checks the parsers of single field values, and field_copy. The helper run() puts the words of
 * one value in a temporary file, loads the first word and calls the parser found in
 * parse_functions under the type code; it hands back the value, the reports and the reader's last
 * word. The tests then cast the value to the class belonging to that code, so code and cast must
 * be changed together. A null value means the text was refused, but a report can also accompany a
 * value that was kept.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "parser.h"

namespace {

// Parses `text` (the words of one value) with the parser of type `code`.
struct ValueRun {
  // Null when the parser refuses the text, and also when the text holds no word, since no parser
  // is called then. It is read after run() has destroyed its ParserObject.
  fieldType* value = nullptr;
  std::string errors;
  // Shows how far the parser read: after "4 5" as MFFLOAT it is still "4", so the parser did not
  // look ahead.
  std::string last_word;
};

ValueRun run(int code, const std::string& text) {
  static int n = 0;
  std::string path = testing::TempDir() + "value_" + std::to_string(::getpid()) + "_" +
                     std::to_string(n++) + ".wrl";
  std::ofstream(path, std::ios::binary) << text;
  ParserObject p;
  p.reader = new ReadFileObject(path.c_str());
  ValueRun out;
  testing::internal::CaptureStderr();
  // A parser starts from the word already in the reader, so the first word must be loaded before
  // the call.
  if (p.reader->get_next_word()) out.value = p.parse_functions[code](&p);
  out.errors = testing::internal::GetCapturedStderr();
  out.last_word = p.reader->word;
  // Drop the file name and position from reports, keeping what was expected and got.
  std::string trimmed;
  size_t pos = 0;
  // Each pass copies from "Expected " through the line's end, so a report with file name, line and
  // column shrinks to "Expected y value\n". Several reports are joined in the order they were
  // printed.
  while ((pos = out.errors.find("Expected ", pos)) != std::string::npos) {
    size_t end = out.errors.find('\n', pos);
    trimmed += out.errors.substr(pos, end - pos + 1);
    pos = end;
  }
  // A message without "Expected " is kept whole; the 5-component case in the Images test relies on
  // this.
  if (!trimmed.empty()) out.errors = trimmed;
  return out;
}

double float_of(const std::string& w) {
  ValueRun r = run(SFFLOAT, w);
  EXPECT_NE(r.value, nullptr) << w;
  // NAN equals nothing, so a refused word fails the caller's comparison too instead of crashing on
  // a null pointer.
  return r.value ? static_cast<SFFloat*>(r.value)->value : NAN;
}

TEST(Numbers, FloatWords) {
  EXPECT_EQ(float_of("1e2"), 100);
  EXPECT_EQ(float_of("+.5"), 0.5);
  // A sign alone is enough to be accepted: "-" and "-inf" both give 0, while "inf" without a sign
  // is refused below.
  EXPECT_EQ(float_of("-"), 0);
  EXPECT_EQ(float_of("5abc"), 5);
  // Hexadecimal is for integers only; here the number stops before the "x".
  EXPECT_EQ(float_of("0x10"), 0);
  EXPECT_EQ(float_of("-inf"), 0);
  // Too small a number becomes 0, whereas one too large, such as 1e999, is refused.
  EXPECT_EQ(float_of("1e-999"), 0);
  // -0 compares equal to 0, so only the sign bit can show that the sign was kept.
  EXPECT_TRUE(std::signbit(float_of("-0")));
  EXPECT_EQ(float_of("-2.5e-1"), -0.25);
  for (const char* bad : {"abc", "1e999", "-1e400", "inf", "nan"})
    EXPECT_EQ(run(SFFLOAT, bad).errors,
              std::string("Expected floating point value, but got ") + bad + "\n");
}

TEST(Numbers, IntWords) {
  auto int_of = [](const char* w) {
    ValueRun r = run(SFINT32, w);
    // -999 stands for a refused word and must not be a value that a check below expects.
    return r.value ? static_cast<SFInt32*>(r.value)->value : -999;
  };
  EXPECT_EQ(int_of("-7"), -7);
  // Hexadecimal, as VRML97 allows for SFInt32, of at most 32 bits taken as their pattern;
  // "0x" without a digit is the decimal 0 and what follows it.
  EXPECT_EQ(int_of("0x10"), 16);
  EXPECT_EQ(int_of("0X1f"), 31);
  EXPECT_EQ(int_of("-0x10"), -16);
  // All 32 bits set is -1 in two's complement. 0x100000000 needs a 33rd bit and is refused below.
  EXPECT_EQ(int_of("0xFFFFFFFF"), -1);
  EXPECT_EQ(int_of("0x"), 0);
  EXPECT_EQ(int_of("+12abc"), 12);
  EXPECT_EQ(int_of("-2147483648"), -2147483648);
  EXPECT_EQ(int_of("2147483647"), 2147483647);
  for (const char* bad : {".5", "99999999999", "2147483648", "x", "0x100000000"})
    EXPECT_EQ(run(SFINT32, bad).errors,
              std::string("Expected integer value, but got ") + bad + "\n");
}

TEST(Values, Reports) {
  struct Case {
    int code;
    const char* text;
    const char* errors;
  };
  // For the numeric types, a report without "but got" means the input ran out, and "or ]" appears
  // once a list has a complete element. The 100000 x 100000 image announces more pixels than a
  // 32-bit int can count, yet must fail only at the third, missing pixel.
  const Case cases[] = {
      {SFBOOL, "true", "Expected SFBool, but got true\n"},
      {SFVEC2F, "1", "Expected y value\n"},
      {SFVEC3F, "1 2", "Expected z value\n"},
      {SFROTATION, "1 2 3", "Expected rotation value\n"},
      {SFCOLOR, "1 0", "Expected blue value\n"},
      {SFCOLOR, "1 x 0", "Expected floating point value, but got x\n"},
      {MFVEC3F, "[ 1 2 ]", "Expected floating point value, but got ]\n"},
      {MFINT32, "[ 1 2", "Expected integer value or ]\n"},
      {MFCOLOR, "[", "Expected red value\n"},
      {MFROTATION, "[ 0 1 0 1", "Expected x value or ]\n"},
      {MFTIME, "[", "Expected time value\n"},
      {SFSTRING, "abc", "Expected SFString, but got abc\n"},
      {SFSTRING, "\"abc", "Expected complete SFString, but got EOF\n"},
      {MFSTRING, "x", "Expected MFString, but got x\n"},
      {MFSTRING, "[ \"a\" b ]", "Expected SFString, but got b\n"},
      {MFSTRING, "[ \"a\"", "Expected SFString or ']', but got EOF\n"},
      {MFSTRING, "[", "Expected SFString or ']'\n"},
      {SFIMAGE, "2 1", "Expected #components value\n"},
      {SFIMAGE, "100000 100000 1 1 2", "Expected pixel value\n"},
      {SFIMAGE, "1 1 1 x", "Expected integer value, but got x\n"},
  };
  for (const Case& c : cases) {
    ValueRun r = run(c.code, c.text);
    EXPECT_EQ(r.value, nullptr) << c.text;
    EXPECT_EQ(r.errors, c.errors) << c.text;
  }
}

TEST(Values, ColourRangeIsReportedAndKept) {
  ValueRun r = run(SFCOLOR, "1.2 0 1");
  ASSERT_NE(r.value, nullptr);
  EXPECT_EQ(r.errors, "Expected red value from 0.0 to 1.0, but got 1.2\n");
  // The value stays 1.2 and is not clamped to 1.
  EXPECT_EQ(static_cast<SFColor*>(r.value)->value[0], 1.2);
  r = run(MFCOLOR, "[ 0 -1 0, 0 0 2 ]");
  ASSERT_NE(r.value, nullptr);
  EXPECT_EQ(r.errors, "Expected green value from 0.0 to 1.0, but got -1\n"
                      "Expected blue value from 0.0 to 1.0, but got 2\n");
  // The count is in colours, not numbers: six numbers make 2. Both reports above come from one
  // run, so parsing went on after the first.
  EXPECT_EQ(static_cast<MFColor*>(r.value)->count, 2);
}

TEST(Values, MultiValued) {
  ValueRun r = run(MFFLOAT, "[ ]");
  auto* f = static_cast<MFFloat*>(r.value);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->count, 0);
  // An empty list has a null pointer, so count must be looked at before values.
  EXPECT_EQ(f->values, nullptr);
  r = run(MFFLOAT, "[ 1 2 3 ] 4");
  f = static_cast<MFFloat*>(r.value);
  ASSERT_EQ(f->count, 3);
  EXPECT_EQ(f->values[2], 3);
  // The closing bracket is the last word taken; the 4 after it is left for whoever reads next.
  EXPECT_EQ(r.last_word, "]");
  r = run(MFFLOAT, "4 5");
  EXPECT_EQ(static_cast<MFFloat*>(r.value)->count, 1);
  EXPECT_EQ(r.last_word, "4");
  // A closing bracket as the first word gives an empty list, not an error.
  r = run(MFFLOAT, "]");
  EXPECT_EQ(static_cast<MFFloat*>(r.value)->count, 0);
  r = run(MFVEC3F, "[ 1 2 3, 4 5 6 ]");
  auto* v = static_cast<MFVec3f*>(r.value);
  ASSERT_EQ(v->count, 2);
  // Vectors lie flat, three numbers each, so index 5 is the z of the second one.
  EXPECT_EQ(v->values[5], 6);
}

TEST(Values, Strings) {
  ValueRun r = run(SFSTRING, "\"a\\\"b\\\\c\\n\nd\"");
  ASSERT_NE(r.value, nullptr);
  EXPECT_STREQ(static_cast<SFString*>(r.value)->value, "a\"b\\cn\nd");
  EXPECT_NE(run(SFSTRING, "\"" + std::string(BUFFERSIZE - 1, 's') + "\"").value, nullptr);
  r = run(SFSTRING, "\"" + std::string(BUFFERSIZE, 's') + "\"");
  // The report carries a fixed text in place of the string that did not fit.
  EXPECT_EQ(r.errors, "Expected SFString, but got (string too long to read)\n");
  r = run(MFSTRING, "[ \"a\" \"b\" ]");
  auto* m = static_cast<MFString*>(r.value);
  ASSERT_EQ(m->count, 2);
  EXPECT_STREQ(m->values[1], "b");
  r = run(MFSTRING, "\"only\"");
  EXPECT_EQ(static_cast<MFString*>(r.value)->count, 1);
}

TEST(Values, Images) {
  ValueRun r = run(SFIMAGE, "2 1 3 255 65280");
  auto* im = static_cast<SFImage*>(r.value);
  ASSERT_NE(im, nullptr);
  // 2 x 1 makes two pixels, each one number whatever its count of components.
  EXPECT_EQ(im->pixels[1], 65280);
  r = run(SFIMAGE, "0 0 1");
  EXPECT_EQ(static_cast<SFImage*>(r.value)->pixels, nullptr);
  r = run(SFIMAGE, "-3 2 1 7");
  EXPECT_EQ(static_cast<SFImage*>(r.value)->pixels, nullptr) << "a negative count reads no pixel";
  // Pixels in hexadecimal, as the standard writes them, up to 32 bits kept as their pattern.
  r = run(SFIMAGE, "3 1 4 0xFF0000FF 0x00ff00 0X1");
  im = static_cast<SFImage*>(r.value);
  ASSERT_NE(im, nullptr);
  // The stored int is negative, so it is compared as unsigned to match the bit pattern.
  EXPECT_EQ(uint32_t(im->pixels[0]), 0xff0000ffu);
  EXPECT_EQ(im->pixels[1], 0xff00);
  EXPECT_EQ(im->pixels[2], 1);
  r = run(SFIMAGE, "1 1 4 0x100000000");
  EXPECT_EQ(r.value, nullptr);
  EXPECT_NE(r.errors.find("0x100000000"), std::string::npos) << r.errors;
  r = run(SFIMAGE, "1 1 5 0");
  EXPECT_EQ(r.value, nullptr);
  EXPECT_EQ(r.errors,
            "Implementation error: int  values on this system are too small\nto hold 5-component "
            "pixels - make SFIMAGE_INT_TYPE\nin fieldtyp a bigger integer type.\n");
}

TEST(Values, TypeNamesAndCopies) {
  EXPECT_EQ(get_type("SFInt32"), 6);
  EXPECT_EQ(get_type("SFImage"), 7);
  // Names must match in full and in case; 0 means no such type.
  for (const char* none : {"sfint32", "SFInt32 ", "MFBool", ""}) EXPECT_EQ(get_type(none), 0);
  ValueRun r = run(MFSTRING, "[ \"a\" \"b\" ]");
  auto* copy = static_cast<MFString*>(field_copy(r.value));
  auto* src = static_cast<MFString*>(r.value);
  ASSERT_EQ(copy->count, 2);
  // The strings themselves must be copied, not just the array of pointers, or the write below
  // would change the source as well.
  EXPECT_NE(copy->values[0], src->values[0]);
  copy->values[0][0] = 'z';
  EXPECT_STREQ(src->values[0], "a");
  auto* empty = static_cast<MFFloat*>(field_copy(run(MFFLOAT, "[ ]").value));
  EXPECT_EQ(empty->count, 0);
  EXPECT_EQ(empty->values, nullptr);
}

TEST(ValuesDeathTest, CopyOfNodeEndsProgram) {
  SFNode node;
  // EXPECT_EXIT runs the call in a child process, so the exit does not end the test program; the
  // text is matched against the child's stderr.
  EXPECT_EXIT(field_copy(&node), testing::ExitedWithCode(1),
              "Internal error: field_copy called for unknown type 9\n");
}

} // namespace
