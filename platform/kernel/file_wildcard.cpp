// Find patterns: one match of file names for the find-file functions and the library's archives.
//
// The match is greedy with a single point of return. A "*" first takes nothing; when what follows
// it fails, it takes one character more and the match goes on from there. Only the latest star
// needs that point: whatever an earlier star could still take, the latest one can take as well, so
// no earlier choice is ever revisited. Each return moves the latest star's start one character on,
// so the work is at most the pattern's characters for each character of the name.
#include "platform/file_wildcard.h"

#include <atomic>
#include <cstdint>
#include <cstring>

#include "platform/kernel.h"
#include "platform/testing.h"

namespace platform {
namespace {

std::atomic<bool> g_countingSteps{false};
std::atomic<uint64_t> g_steps{0};

struct Characters {
  LeadByteTest isLeadByte;
  int charSet;

  // Bytes of the character at `text`: 2 for a lead byte with a byte after it before `end`.
  size_t LengthAt(const char* text, const char* end) const {
    return text + 1 < end && isLeadByte(text, charSet) ? 2 : 1;
  }
};

unsigned char FoldAscii(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte >= 'A' && byte <= 'Z' ? static_cast<unsigned char>(byte - 'A' + 'a') : byte;
}

bool SameCharacter(const char* pattern, size_t patternLength, const char* name, size_t nameLength) {
  if (patternLength == 1 && *pattern == '?') return true;
  if (patternLength != nameLength) return false;
  if (patternLength == 2) return pattern[0] == name[0] && pattern[1] == name[1];
  return FoldAscii(*pattern) == FoldAscii(*name);
}

bool MatchRun(const char* pattern, const char* patternEnd, const char* name, const char* nameEnd,
              const Characters& characters, uint64_t* steps) {
  const char* afterStar = nullptr;  // The pattern just after the latest run of stars.
  const char* starEnd = nullptr;    // Where the name goes on when that star takes one more.
  while (name < nameEnd) {
    ++*steps;
    if (pattern < patternEnd && *pattern == '*') {
      while (pattern < patternEnd && *pattern == '*') ++pattern;
      if (pattern == patternEnd) return true;
      afterStar = pattern;
      starEnd = name;
      continue;
    }
    if (pattern < patternEnd) {
      const size_t patternLength = characters.LengthAt(pattern, patternEnd);
      const size_t nameLength = characters.LengthAt(name, nameEnd);
      if (SameCharacter(pattern, patternLength, name, nameLength)) {
        pattern += patternLength;
        name += nameLength;
        continue;
      }
    }
    if (!afterStar) return false;
    starEnd += characters.LengthAt(starEnd, nameEnd);
    name = starEnd;
    pattern = afterStar;
  }
  while (pattern < patternEnd && *pattern == '*') ++pattern;
  return pattern == patternEnd;
}

// True when the pattern's last two characters are "." and "*" (never the trail byte of a
// double-byte character followed by a star).
bool EndsInDotStar(const char* pattern, const char* patternEnd, const Characters& characters) {
  if (patternEnd - pattern < 2 || patternEnd[-2] != '.' || patternEnd[-1] != '*') return false;
  const char* at = pattern;
  while (at < patternEnd - 2) at += characters.LengthAt(at, patternEnd);
  return at == patternEnd - 2;
}

}  // namespace

bool MatchFileWildcard(const char* pattern, const char* name, LeadByteTest isLeadByte, int charSet) {
  if (!pattern || !name || !isLeadByte) return false;
  const Characters characters{isLeadByte, charSet};
  const char* patternEnd = pattern + std::strlen(pattern);
  const char* nameEnd = name + std::strlen(name);
  uint64_t steps = 0;
  bool matched = MatchRun(pattern, patternEnd, name, nameEnd, characters, &steps);
  if (!matched && EndsInDotStar(pattern, patternEnd, characters))
    matched = MatchRun(pattern, patternEnd - 2, name, nameEnd, characters, &steps);
  if (g_countingSteps.load(std::memory_order_relaxed)) g_steps.fetch_add(steps, std::memory_order_relaxed);
  return matched;
}

int IsCp932LeadByteAt(const char* text, int) { return IsCp932LeadByte(static_cast<unsigned char>(*text)) ? 1 : 0; }

}  // namespace platform

namespace platform::testing {

void CountWildcardSteps(bool on) {
  g_countingSteps = on;
  g_steps = 0;
}

uint64_t TakeWildcardSteps() { return g_steps.exchange(0); }

}  // namespace platform::testing
