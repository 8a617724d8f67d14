// Tests of the helpers the kivmotion tool's sub-commands share.
#include "tools/kivmotion/cli/ToolSupport.h"

#include <gtest/gtest.h>

namespace {

// The quoted form is the printable form between double quotes, and only the "double quote" row
// differs by more than that. The backslash row shows that QuotedText must not double a backslash a
// second time.
TEST(PrintableTextTest, ControlCharactersAndBadBytesAreWrittenOut) {
  struct Case {
    const char* name;
    // A std::string and not a pointer, so that the row with a NUL inside, built with its length of
    // 4, keeps the bytes after it.
    std::string text;
    std::string printable;
    std::string quoted;
  };
  // Some literals are split because a hex escape takes every hexadecimal digit that follows it:
  // unsplit, \x9b before 2J would be read as \x9b2.
  const Case cases[] = {
      {"plain text", "arm left 2", "arm left 2", "\"arm left 2\""},
      {"title escape", "\x1b]0;owned\x07", "\\x1b]0;owned\\x07", "\"\\x1b]0;owned\\x07\""},
      {"clear screen", "\x1b[2J\x1b[H", "\\x1b[2J\\x1b[H", "\"\\x1b[2J\\x1b[H\""},
      {"line breaks and tab", "a\nb\rc\td", "a\\nb\\rc\\td", "\"a\\nb\\rc\\td\""},
      {"nul and delete", std::string("a\0b\x7f", 4), "a\\x00b\\x7f", "\"a\\x00b\\x7f\""},
      {"backslash", "C:\\art", "C:\\\\art", "\"C:\\\\art\""},
      {"double quote", "say \"hi\"", "say \"hi\"", "\"say \\\"hi\\\"\""},
      {"UTF-8 stays", "t\xc3\xaate \xe2\x86\x92 \xf0\x9f\x98\x80",
       "t\xc3\xaate \xe2\x86\x92 \xf0\x9f\x98\x80",
       "\"t\xc3\xaate \xe2\x86\x92 \xf0\x9f\x98\x80\""},
      {"C1 control in UTF-8",
       "a\xc2\x9b"
       "2J",
       "a\\u009b2J", "\"a\\u009b2J\""},
      {"lone C1 byte",
       "a\x9b"
       "2J",
       "a\\x9b2J", "\"a\\x9b2J\""},
      {"cut sequence", "\xe2\x86", "\\xe2\\x86", "\"\\xe2\\x86\""},
      {"overlong slash", "\xc0\xaf", "\\xc0\\xaf", "\"\\xc0\\xaf\""},
      {"surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80", "\"\\xed\\xa0\\x80\""},
      {"past U+10FFFF", "\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80", "\"\\xf4\\x90\\x80\\x80\""},
      // A right-to-left override turns the rest of the line around.
      {"bidi override",
       "abc\xe2\x80\xae"
       "cba \xd8\x9c\xe2\x81\xa6",
       "abc\\u202ecba \\u061c\\u2066", "\"abc\\u202ecba \\u061c\\u2066\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PrintableText(c.text), c.printable);
    EXPECT_EQ(QuotedText(c.text), c.quoted);
  }
}

TEST(ParseScaleTest, TakesFiniteScalesAboveZero) {
  struct Case {
    const char* text;
    bool ok;
    float x;
    float y;
  };
  const Case cases[] = {
      {"2", true, 2, 2},    {"0.5,3", true, 0.5f, 3}, {"1e-3", true, 1e-3f, 1e-3f},
      {"0", false, 0, 0},   {"-1", false, 0, 0},      {"1,0", false, 0, 0},
      {"-0", false, 0, 0},  {"2,-2", false, 0, 0},    {"nan", false, 0, 0},
      {"inf", false, 0, 0}, {"1,2,3", false, 0, 0},   {"", false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // No row expects 7, so a refused text that still wrote to the scale would show. "1,0" and
    // "2,-2" begin with a good number and catch a parser that stores x before it has checked y.
    kivmotion::Vector2 scale(7, 7);
    EXPECT_EQ(ParseScale(c.text, scale), c.ok);
    EXPECT_EQ(scale.x, c.ok ? c.x : 7.0f);
    EXPECT_EQ(scale.y, c.ok ? c.y : 7.0f);
  }
}

// Replacement goes byte by byte: the two bytes of one accented letter give two underscores. Dots
// stay inside a longer name, but names of dots alone, "." and "..", become underscores.
TEST(FileNamePartTest, OnlySafeBytesStay) {
  const std::pair<std::string, std::string> cases[] = {
      {"walk_2-b.v1", "walk_2-b.v1"},
      {"../../etc/x", ".._.._etc_x"},
      {"a/b\\c", "a_b_c"},
      {"tab\there", "tab_here"},
      {"t\xc3\xaate", "t__te"},
      {"", "_"},
      {".", "_"},
      {"..", "__"},
      {std::string("a\0b", 3), "a_b"},
  };
  for (const auto& [text, part] : cases) {
    EXPECT_EQ(FileNamePart(text), part) << PrintableText(text);
  }
}

}  // namespace
