// String, memory and number helpers.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <string>

#include "runtime/runtime_state.h"
#include "zyvel/runtime.h"

namespace {

// One row of the table: a character set, one byte tested on its own, and the CheckLeadByte result
// expected for it (1 for a lead byte, 0 otherwise).
struct LeadCase {
  int charSet;
  unsigned char byte;
  int lead;
};

// The rows test each end of a lead range and the byte just past it. For Shift-JIS the rows accept
// 0x81–0x9F and 0xE0–0xFC and reject 0x80, 0xA0, 0xDF, 0xFD and plain ASCII. The Hangeul rows
// accept 0x80 and 0xFF and reject 0x7F.
TEST(CheckLeadByte, LeadRangesPerCharacterSet) {
  const LeadCase cases[] = {
      {CHARSET_SHIFTJIS, 0x81, 1}, {CHARSET_SHIFTJIS, 0x9F, 1}, {CHARSET_SHIFTJIS, 0xE0, 1},
      {CHARSET_SHIFTJIS, 0xFC, 1}, {CHARSET_SHIFTJIS, 0x80, 0}, {CHARSET_SHIFTJIS, 0xA0, 0},
      {CHARSET_SHIFTJIS, 0xDF, 0}, {CHARSET_SHIFTJIS, 0xFD, 0}, {CHARSET_SHIFTJIS, 0x41, 0},
      {CHARSET_DEFAULT, 0x81, 1},  {CHARSET_DEFAULT, 0xA0, 0},  {CHARSET_HANGEUL, 0x80, 1},
      {CHARSET_HANGEUL, 0xFF, 1},  {CHARSET_HANGEUL, 0x7F, 0},  {CHARSET_BIG5, 0xA0, 1},
      {CHARSET_GB2312, 0xFD, 1},   {CHARSET_GB2312, 0x5C, 0},
  };
  for (const LeadCase& c : cases) {
    // Each byte is tested as the first byte of a string with a terminator, so the function never
    // reads past the byte into stray memory.
    const char text[2] = {static_cast<char>(c.byte), 0};
    EXPECT_EQ(CheckLeadByte(text, c.charSet), c.lead) << "set " << c.charSet << " byte " << int(c.byte);
  }
}

// GetByteKindAt is expected to give 0 for a single-byte character, 1 for a lead byte, 2 for a
// trail byte and -1 for an index outside the text. It walks from the start by whole characters, so
// index 2 is a trail byte even though 0x5C alone would read as a backslash.
TEST(GetByteKindAt, WalksByCharacters) {
  // "A", then 表 (0x95 0x5C, whose trail byte is a backslash), then "B".
  const char text[] =
      "A\x95\x5C"
      "B";
  EXPECT_EQ(GetByteKindAt(text, 0, CHARSET_SHIFTJIS), 0);
  EXPECT_EQ(GetByteKindAt(text, 1, CHARSET_SHIFTJIS), 1);
  EXPECT_EQ(GetByteKindAt(text, 2, CHARSET_SHIFTJIS), 2);
  EXPECT_EQ(GetByteKindAt(text, 3, CHARSET_SHIFTJIS), 0);
  // Index 4 is the terminator, which counts as outside the text, like a negative index or one far
  // past the end.
  EXPECT_EQ(GetByteKindAt(text, 4, CHARSET_SHIFTJIS), -1);
  EXPECT_EQ(GetByteKindAt(text, 99, CHARSET_SHIFTJIS), -1);
  EXPECT_EQ(GetByteKindAt(text, -1, CHARSET_SHIFTJIS), -1);
  // Under set 2 the 0x5C after 0x95 is still a trail byte; under a single-byte reading it would not be.
  EXPECT_EQ(GetByteKindAt(text, 2, CHARSET_HANGEUL), 2);
}

// A lead byte just before the terminator is still reported as a lead at index 1, but the
// terminator is not taken as its trail byte: index 2 gives -1.
TEST(GetByteKindAt, LeadByteBeforeTerminatorEndsTheText) {
  const char text[] = "A\x95";
  EXPECT_EQ(GetByteKindAt(text, 1, CHARSET_SHIFTJIS), 1);
  EXPECT_EQ(GetByteKindAt(text, 2, CHARSET_SHIFTJIS), -1);
}

TEST(FindCharInString, StepsOverTrailBytes) {
  // FindCharInString takes no character-set argument and reads g_runtime.charSet, so every test
  // that depends on double-byte rules sets it first. The global keeps that value for the tests
  // that run after this one.
  g_runtime.charSet = CHARSET_SHIFTJIS;
  const char text[] =
      "\x95\x5C"
      "ab\\cd";
  char* found = FindCharInString(text, '\\');
  ASSERT_NE(found, nullptr);
  // The 0x5C at offset 1 is the trail byte of 0x95 and is stepped over. The first real backslash
  // comes after 0x95 0x5C 'a' 'b', at offset 4.
  EXPECT_EQ(found - text, 4);
  EXPECT_EQ(FindCharInString(text, 'z'), nullptr);
  EXPECT_EQ(FindCharInString("x\x95", 0x95), nullptr);  // A dangling lead byte is not a character.
}

TEST(UpperCaseString, LeavesDoubleByteCharactersAlone) {
  // Only single-byte lowercase letters change: 'b' and 'z' become capitals. The full-width letter
  // and the trail byte 'a' of 0x83 0x61 stay as they are.
  g_runtime.charSet = CHARSET_SHIFTJIS;
  // ａ (full-width a, 0x82 0x81), then "b", then 0x83 0x61 (trail byte 'a'), then "z!".
  char text[] =
      "\x82\x81"
      "b\x83"
      "az!";
  char* end = UpperCaseString(text);
  EXPECT_STREQ(text,
               "\x82\x81"
               "B\x83"
               "aZ!");
  EXPECT_EQ(*end, 0);
  // UpperCaseString returns a pointer to the terminator: 2 + 1 + 2 + 2 = 7 bytes in.
  EXPECT_EQ(end - text, 7);
}

TEST(StringCopies, CopyStringCopiesThroughTheTerminator) {
  char out[16];
  const char* source = "hello";
  // The returned pointer is the terminator in the source, not in the destination: source + 5 for
  // "hello".
  EXPECT_EQ(CopyString(out, source), source + 5);
  EXPECT_STREQ(out, "hello");
}

// Each case copies at most count bytes. The copy backs off rather than keep a lead byte whose
// trail would fall past the limit, so "あい" with count 3 keeps only its first two bytes.
TEST(StringCopies, CopyStringNNeverSplitsADoubleByteCharacter) {
  g_runtime.charSet = CHARSET_SHIFTJIS;
  // あ is 0x82 0xA0, い is 0x82 0xA2; 表 is 0x95 0x5C, whose trail byte is a backslash.
  const struct {
    const char* source;
    int count;
    const char* copy;  // Also where the copy stopped in the source.
  } cases[] = {
      {"hello", 3, "hel"},
      {"hi", 10, "hi"},
      {"hi", 0, ""},
      {"hi", -4, ""},
      {"\x82\xA0\x82\xA2", 3, "\x82\xA0"},
      {"\x82\xA0\x82\xA2", 4, "\x82\xA0\x82\xA2"},
      {"\x82\xA0", 1, ""},
      {"a\x82\xA0", 2, "a"},
      {"\x95\x5C\\x", 3, "\x95\x5C\\"},
      {"\xB1\x82\xA0", 2, "\xB1"},  // A half-width kana is one byte.
      {"a\x82", 5, "a\x82"},        // A lead byte that ends the source is copied as it stands.
  };
  for (const auto& one : cases) {
    char out[16];
    // Filling the output with 'x' first shows that CopyStringN writes its own terminator;
    // otherwise EXPECT_STREQ would run on into the fill.
    std::memset(out, 'x', sizeof(out));
    const char* stop = CopyStringN(out, one.source, one.count);
    EXPECT_STREQ(out, one.copy) << "count " << one.count;
    // The returned pointer is where copying stopped in the source, so its offset equals the length
    // copied. For "\x95\x5C\\x" with count 3 it is 3, because the escaped backslash is a
    // single-byte character that fits.
    EXPECT_EQ(stop - one.source, static_cast<long>(std::strlen(one.copy))) << "count " << one.count;
  }
}

// The compare functions give 0 for equal and 1 otherwise, not the sign of a difference: both "b"
// against "a" and "abc" against "abcd" give 1. CompareStringsN stops at n bytes or at a terminator
// both strings share. CompareBytes treats a negative count as nothing to compare.
TEST(Comparisons, EqualityOnly) {
  EXPECT_EQ(CompareStrings("abc", "abc"), 0);
  EXPECT_EQ(CompareStrings("abc", "abcd"), 1);
  EXPECT_EQ(CompareStrings("b", "a"), 1);
  EXPECT_EQ(CompareStringsN("abcX", "abcY", 3), 0);
  EXPECT_EQ(CompareStringsN("abcX", "abcY", 4), 1);
  EXPECT_EQ(CompareStringsN("ab", "ab", 10), 0);  // Both end at the same place.
  EXPECT_EQ(CompareStringsN("ab", "abc", 10), 1);
  EXPECT_EQ(CompareBytes("abc", "abd", 2), 0);
  EXPECT_EQ(CompareBytes("abc", "abd", 3), 1);
  EXPECT_EQ(CompareBytes("abc", "xyz", -1), 0);
}

TEST(ByteMoves, OverlapInBothDirections) {
  char up[] = "abcdefgh";
  // MoveBytes copes with overlap when moving up: "abcde" lands on offsets 2–6 as it was before the
  // move, giving "ababcdeh" rather than a repeated smear of "ab".
  MoveBytes(up + 2, up, 5);
  EXPECT_STREQ(up, "ababcdeh");
  char down[] = "abcdefgh";
  // Moving down by two shifts "cdefg" to the front and leaves the tail "fgh" untouched:
  // "cdefgfgh".
  MoveBytes(down, down + 2, 5);
  EXPECT_STREQ(down, "cdefgfgh");
  char copy[] = "abcdefgh";
  CopyBytes(copy + 1, copy, 4);
  // The expected result matches an overlap-aware move. A front-to-back byte loop would give
  // "aaaaafgh" here.
  EXPECT_STREQ(copy, "aabcdfgh");
  CopyBytes(copy, "zz", -3);  // Negative counts copy nothing.
  EXPECT_STREQ(copy, "aabcdfgh");
  char fill[4] = {1, 2, 3, 0};
  // FillBytes writes exactly three bytes, so the zero at fill[3] survives and ends the string.
  FillBytes(fill, 'q', 3);
  EXPECT_STREQ(fill, "qqq");
}

// Conversions truncate toward zero (-2.7 gives -2, -0.5 gives 0). Values just inside the int
// limits keep their integer part.
TEST(NumberConversions, TruncateTowardZero) {
  EXPECT_EQ(FloatToInt(-2.7f), -2);
  EXPECT_EQ(FloatToInt(2.7f), 2);
  EXPECT_EQ(DoubleToInt(-0.5), 0);
  EXPECT_EQ(DoubleToInt(2147483647.9), 2147483647);
  EXPECT_EQ(DoubleToInt(-2147483648.9), INT_MIN);
  // Out of range and NaN give the integer-indefinite value instead of undefined behaviour.
  EXPECT_EQ(DoubleToInt(1e300), INT_MIN);
  EXPECT_EQ(DoubleToInt(std::nan("")), INT_MIN);
  // 3e9 is past INT_MAX, so the float conversion also gives INT_MIN.
  EXPECT_EQ(FloatToInt(3e9f), INT_MIN);
  EXPECT_EQ(AbsInt(-5), 5);
  // INT_MIN has no positive counterpart in an int, so AbsInt returns it unchanged.
  EXPECT_EQ(AbsInt(INT_MIN), INT_MIN);
  EXPECT_FLOAT_EQ(AbsFloat(-1.5f), 1.5f);
  EXPECT_FLOAT_EQ(SqrtFloat(9.0f), 3.0f);
  EXPECT_FLOAT_EQ(PowerFloat(2.0f, 10.0f), 1024.0f);
  float s = 0, c = 0;
  SinCosFloat(0.0f, &s, &c);
  EXPECT_FLOAT_EQ(s, 0.0f);
  EXPECT_FLOAT_EQ(c, 1.0f);
}

// Bases 2 to 36 are accepted, with lowercase letters for digits past 9 (35 in base 36 is "z").
// Bases 1 and 37 give an empty string. A negative value is written as a minus sign and its
// magnitude, even for INT_MIN, whose magnitude does not fit an int.
TEST(IntToText, BasesAndSigns) {
  struct Case {
    int value;
    int base;
    const char* text;
  };
  const Case cases[] = {
      {-255, 16, "-ff"},
      {0, 2, "0"},
      {255, 2, "11111111"},
      {35, 36, "z"},
      {INT_MAX, 10, "2147483647"},
      {-7, 10, "-7"},
      {INT_MIN, 10, "-2147483648"},
      {INT_MIN, 16, "-80000000"},
      {5, 1, ""},
      {5, 37, ""},
  };
  for (const Case& c : cases) {
    // 40 bytes hold the longest possible output: 32 binary digits, a sign and the terminator.
    char out[40];
    EXPECT_STREQ(IntToText(c.value, out, c.base), c.text) << c.value << " base " << c.base;
  }
}

// Every pair from the list, including 0, all ones and the top bit alone, is multiplied and checked
// against the compiler's 128-bit type. The product is stored as four 32-bit words, lowest first:
// word i holds bits 32i to 32i+31.
TEST(Arithmetic128, MatchesCompilerWideIntegers) {
  const uint64_t values[] = {
      0, 1, 3, 0xFFFFFFFFull, 0x100000000ull, 0x123456789ABCDEFull, ~0ull, 1000000ull, 0x8000000000000000ull};
  for (uint64_t a : values) {
    for (uint64_t b : values) {
      uint32_t product[4];
      MulU64ToU128(&a, &b, product);
      unsigned __int128 expected = static_cast<unsigned __int128>(a) * b;
      for (int i = 0; i < 4; ++i) EXPECT_EQ(product[i], static_cast<uint32_t>(expected >> (32 * i))) << a << " * " << b;
      if (b == 0) continue;
      uint64_t quotient = 0;
      // Dividing a·b by b gives back a, so this quotient always fits in 64 bits, and the call
      // returns 0.
      EXPECT_EQ(DivU128ByU64(product, &b, &quotient), 0);
      EXPECT_EQ(quotient, static_cast<uint64_t>(expected / b)) << a << " * " << b;
      // Dividing by 7 leaves a remainder. Where the true quotient passes 64 bits, as for all ones
      // times all ones, the expectation keeps its low 64 bits and still expects a return of 0.
      const uint64_t divisor = 7;
      EXPECT_EQ(DivU128ByU64(product, &divisor, &quotient), 0);
      EXPECT_EQ(quotient, static_cast<uint64_t>(expected / 7)) << a << " * " << b << " / 7";
    }
  }
}

TEST(Arithmetic128, DivisionByZeroIsRefused) {
  const uint32_t dividend[4] = {5, 0, 0, 0};
  const uint64_t zero = 0;
  uint64_t quotient = 99;
  // Division by zero returns -1 and writes 0 to the quotient; it starts at 99 so the write can be
  // seen.
  EXPECT_EQ(DivU128ByU64(dividend, &zero, &quotient), -1);
  EXPECT_EQ(quotient, 0u);
}

TEST(FormatText, TruncatesToTheBuffer) {
  char out[8];
  // At most size − 1 characters are kept, plus the terminator, so "abcdef-123" in 8 bytes keeps
  // "abcdef-".
  FormatText(out, sizeof(out), "%s-%d", "abcdef", 123);
  EXPECT_STREQ(out, "abcdef-");
  char wide[32];
  // When the whole text fits, FormatText is expected to return 0.
  EXPECT_EQ(FormatText(wide, sizeof(wide), "%d:%s", 12, "x"), 0);
  EXPECT_STREQ(wide, "12:x");
}

// Wraps FormatTextV so the test can hand it a real va_list. va_end has to run after the call and
// before the return.
int FormatThroughV(char* out, int size, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  const int length = FormatTextV(out, size, format, arguments);
  va_end(arguments);
  return length;
}

// When the cut at the buffer end would split a character, the lead byte is dropped, and the
// returned length is that of the text kept. With size 3, "a" plus a lead byte would fill the two
// usable bytes, so only "a" stays.
TEST(FormatText, ACutNeverSplitsADoubleByteCharacter) {
  g_runtime.charSet = CHARSET_SHIFTJIS;
  const struct {
    int size;
    const char* text;
    const char* kept;
  } cases[] = {
      {4, "\x82\xA0\x82\xA2", "\x82\xA0"},  // Three bytes fit; the second character does not.
      {5, "\x82\xA0\x82\xA2", "\x82\xA0\x82\xA2"},
      {3, "a\x82\xA0", "a"},
      {4,
       "a\x82\xA0"
       "b",
       "a\x82\xA0"},
      {4, "\x95\x5C\x95\x5C", "\x95\x5C"},
      {3, "\xB1\xB2\xB3", "\xB1\xB2"},  // Half-width kana are single bytes.
  };
  for (const auto& one : cases) {
    char out[16];
    std::memset(out, 'x', sizeof(out));
    // The return is compared with the kept length, not the length of the full formatted text.
    EXPECT_EQ(FormatThroughV(out, one.size, "%s", one.text), static_cast<int>(std::strlen(one.kept)));
    EXPECT_STREQ(out, one.kept) << "size " << one.size;
  }
}

}  // namespace
