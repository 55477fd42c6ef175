// Declarations in each form the public-header reading must notice (read_public_headers.py), and
// some that declare no function. Read by HeaderReading's test, never compiled into a program.
#pragma once

extern "C" {
int InsideExternC(int value);
}
extern "C" int AfterExternC(int value);

namespace planted {
int InsideNamespace(int value);
}

__attribute__((visibility("default"))) int AfterAttribute(int value);

int WithTypedefInAName(int typedefKind);

int Overloaded(int value);
int Overloaded(float value);
int Overloaded(int value);  // A redeclaration, not a third function.

// Pointers, and what the comments say of them: `name` must point to a text; `out` may be null.
int WithPointers(const char* name, int* out, int count);
// The comment above a block of declarations is each one's: `buffer` must hold 16 bytes.
int InBlockFirst(char* buffer);
int InBlockSecond(char* buffer, const int values[4]);  // `values` must hold four.

// A paragraph's opening comment is every declaration's in it: `first` must be valid.
int OpenedFirst(char* first, char* second);
// A comment of one declaration is not the next one's: `second` must be valid.
int OwnComment(char* first, char* second);
int AfterOwnComment(char* first, char* second);

// A blank line ends a comment's reach: `buffer` must be valid.

int AfterBlankLine(char* buffer);

typedef int (*NotAFunction)(int value);
struct NotAFreeFunction {
  int Method(int value);
};
inline int (*notAFunctionEither)(int) = nullptr;

enum : int {
  PLANTED_MODE_FIRST = -1,
  PLANTED_MODE_NEXT,
  PLANTED_MODE_LAST = 7,
};
enum PlantedKind { kPlantedA = 3, kPlantedB };
