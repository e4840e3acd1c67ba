/*
 * Feeds small texts, written to temporary files, through ReadFileObject and checks the words,
 * positions and messages that come out. The reader works as a cursor: get_next_word leaves its
 * result in word and moves line and column on, unget_word hands the same word out again, and
 * get_char continues from where the last word stopped. A return of 0 ends the words, both at the
 * end of the input and on failure, so word_too_long and open_error are checked for the reason. The
 * last test covers the summary line built from the parser's counts of what it left out.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <string>

#include "parser.h"

namespace {

// A file in the test's temporary directory holding `text`.
std::string temp_file(const std::string& text) {
  // The counter separates files within one process, the process id those of test processes running
  // at once.
  static int n = 0;
  std::string path = testing::TempDir() + "reader_" + std::to_string(::getpid()) + "_" +
                     std::to_string(n++) + ".wrl";
  // The unnamed stream is closed at the end of this statement, so the text is on disk before the
  // path is returned. Binary mode keeps "\r\n" and NUL bytes as given.
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

std::vector<std::string> words(const std::string& text) {
  ReadFileObject r(temp_file(text).c_str());
  std::vector<std::string> w;
  while (r.get_next_word()) w.push_back(r.word);
  return w;
}

using W = std::vector<std::string>;

TEST(Reader, WordsAndSeparators) {
  EXPECT_EQ(words("Transform{children[Shape{}]}"),
            (W{"Transform", "{", "children", "[", "Shape", "{", "}", "]", "}"}));
  EXPECT_EQ(words("1,2,3"), (W{"1", "2", "3"}));
  EXPECT_EQ(words("Box#comment { }\nSphere"), (W{"Box", "Sphere"}));
  // A quote is a word by itself, and get_next_word splits what follows it like any other text.
  EXPECT_EQ(words("a \"b c\""), (W{"a", "\"", "b", "c", "\""}));
  EXPECT_EQ(words("# only a comment"), W{});
  EXPECT_EQ(words(""), W{});
  EXPECT_EQ(words("end"), W{"end"});
  // The length is given because a plain literal would already end at the NUL.
  EXPECT_EQ(words(std::string("ab\0cd", 5)), W{"ab"}) << "a NUL byte ends the input";
}

TEST(Reader, WordLengthLimit) {
  std::string longest(BUFFERSIZE - 1, 'x');
  EXPECT_EQ(words(longest + " y"), (W{longest, "y"}));
  // One character over the limit returns 0 just as the end of input does; only word_too_long tells
  // them apart.
  ReadFileObject r(temp_file(std::string(BUFFERSIZE, 'x')).c_str());
  testing::internal::CaptureStderr();
  EXPECT_EQ(r.get_next_word(), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Word too long - increase BUFFERSIZE.\n");
  EXPECT_TRUE(r.word_too_long);
}

TEST(Reader, LongInputAcrossBlocks) {
  // Words and comments that straddle the reader's internal block boundaries.
  std::string text;
  W expect;
  for (int i = 0; i < 40000; ++i) {
    std::string w(1, 'w');
    w += std::to_string(i);
    // Multiples of 7 get a comment, other multiples of 3 a CRLF, the rest a space. The braces
    // would show up as extra words if a comment were forgotten at a block boundary. The whole
    // comes to over 300,000 bytes.
    text.append(w).append(i % 7 == 0 ? " # c{}\n" : i % 3 ? " " : "\r\n");
    expect.push_back(w);
  }
  EXPECT_EQ(words(text), expect);
}

TEST(Reader, LineAndColumn) {
  ReadFileObject r(temp_file("ab\n  cd\r\nxyz\rq").c_str());
  ASSERT_TRUE(r.get_next_word());
  EXPECT_EQ(r.line, 1);
  EXPECT_EQ(r.column, 3) << "the first line's count starts at 1, so it runs one ahead";
  ASSERT_TRUE(r.get_next_word());
  EXPECT_EQ(r.line, 2);
  // Two spaces and two letters: after a newline the count starts from 0.
  EXPECT_EQ(r.column, 4);
  ASSERT_TRUE(r.get_next_word());
  EXPECT_EQ(r.line, 3);
  EXPECT_EQ(r.column, 3);
  ASSERT_TRUE(r.get_next_word());
  EXPECT_EQ(r.line, 3) << "a carriage return alone does not advance the line";
  // The column does restart at the carriage return; otherwise q would stand at 5.
  EXPECT_EQ(r.column, 1);
}

TEST(Reader, WordReadAgain) {
  ReadFileObject r(temp_file("\n  one \"two\" three").c_str());
  ASSERT_TRUE(r.get_next_word());
  r.unget_word();
  ASSERT_TRUE(r.get_next_word());
  EXPECT_STREQ(r.word, "one");
  // Two spaces and three letters make 5; counting the word again would give 8.
  EXPECT_EQ(r.column, 5) << "the place stays after the word";
  ASSERT_TRUE(r.get_next_word());
  r.unget_word();
  ASSERT_TRUE(r.get_next_word());
  EXPECT_STREQ(r.word, "\"");
  EXPECT_EQ(r.get_char(), 't') << "what follows a quote read again is the string";
  ASSERT_TRUE(r.get_next_word());
  // get_char has consumed the "t", so the next word is the rest, up to the closing quote.
  EXPECT_STREQ(r.word, "wo");
}

TEST(Reader, ParseErrorLayout) {
  ReadFileObject r(temp_file("\n\n  Shap").c_str());
  ASSERT_TRUE(r.get_next_word());
  testing::internal::CaptureStderr();
  EXPECT_EQ(r.parse_error("valid nodeTypeId", r.word), nullptr);
  // With a null second argument the message ends after what was expected, without "but got".
  r.parse_error("fieldId or }", nullptr);
  std::string name = r.file_name;
  EXPECT_EQ(
      testing::internal::GetCapturedStderr(),
      "\n" + name +
          ": Error at line 3, at or before column 6: \nExpected valid nodeTypeId, but got Shap\n" +
          "\n" + name + ": Error at line 3, at or before column 6: \nExpected fieldId or }\n");
}

TEST(Reader, MissingFile) {
  testing::internal::CaptureStderr();
  ReadFileObject r("/nonexistent/x.wrl");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Could not read file /nonexistent/x.wrl: No such file or directory\n");
  EXPECT_EQ(r.file_name, "");
  // After a failed open the reader acts as one at the end of its input.
  EXPECT_EQ(r.peek_char(), 0);
  EXPECT_EQ(r.get_next_word(), 0);
}

// A quiet reader says nothing and keeps the reason; a directory cannot be read as a file.
TEST(Reader, QuietOpenKeepsTheReason) {
  testing::internal::CaptureStderr();
  ReadFileObject missing("/nonexistent/x.wrl", true);
  // On Linux a directory can be opened for reading, and only the read itself reports EISDIR.
  ReadFileObject directory("/", true);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(missing.open_error, ENOENT);
  EXPECT_EQ(directory.open_error, EISDIR);
  EXPECT_EQ(directory.file_name, "");
}

// VRML97's first characters of names: "_part" and UTF-8 names are names, "1x", "-x", "+x"
// and ".x" are not.
TEST(Reader, IdentifierStart) {
  // The last character, 0xC3, is a UTF-8 lead byte and is negative where char is signed.
  for (char c : std::string("_aZ:!$%&()*/;<=>?@^`|~\xc3")) EXPECT_TRUE(is_identifier_start(c)) << c;
  for (char c : std::string("0123456789\"#'+,-.[\\]{} \t\x7f\x01"))
    EXPECT_FALSE(is_identifier_start(c)) << int(c);
}

} // namespace

namespace {

TEST(LeftOut, Summary) {
  ParserObject p;
  EXPECT_EQ(left_out_summary(&p), "") << "nothing left out, no line";
  p.left_out[static_cast<int>(LeftOut::field)] = 14;
  p.left_out[static_cast<int>(LeftOut::node)] = 2;
  EXPECT_EQ(left_out_summary(&p), "Warning: -k left out 14 unknown fields and 2 unknown nodes\n");
  // The 14 fields stay counted from above. A count of 1 takes the singular, kinds with a count of
  // 0 are not mentioned, and "and" stands only before the last kind.
  p.left_out[static_cast<int>(LeftOut::node)] = 1;
  p.left_out[static_cast<int>(LeftOut::statement)] = 3;
  p.left_out[static_cast<int>(LeftOut::inline_file)] = 1;
  EXPECT_EQ(left_out_summary(&p), "Warning: -k left out 14 unknown fields, 1 unknown node, 3 X3D "
                                  "statements and 1 Inline file\n");
}

} // namespace
