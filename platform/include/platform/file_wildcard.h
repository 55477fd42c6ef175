// The match of a file name against a find pattern, one for every search: the find-file functions
// and the library's archive listing, so that a pattern finds the same names on disk and inside an
// archive. Not a platform library of its own, but the library's archives need the same answers.
#pragma once

namespace platform {

// Whether the byte at `text` opens a double-byte character of `charSet`, the caller's character
// set handed through untouched (the library's CheckLeadByte has this shape).
using LeadByteTest = int (*)(const char* text, int charSet);

// True when `name` matches `pattern`: "*" any run of characters, "?" one character, any other
// character itself with ASCII case ignored; a double-byte character matches only the same two
// bytes, and a lead byte at the very end counts as a character of one byte. A pattern that ends
// in ".*" also matches what the pattern before the dot matches, so "*.*" and "name.*" find a name
// without a dot. The work grows with the pattern's length times the name's, never faster.
bool MatchFileWildcard(const char* pattern, const char* name, LeadByteTest isLeadByte, int charSet);

// The find-file functions' lead-byte test: code page 932, whatever `charSet` says.
int IsCp932LeadByteAt(const char* text, int charSet);

}  // namespace platform
