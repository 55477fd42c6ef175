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
