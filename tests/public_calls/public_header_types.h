// What read_public_headers.py writes about the public headers (public_headers.h, made in the build
// folder): the functions they declare and the values their enumerations name.
#pragma once

#include <cstdint>

namespace public_calls {

struct DeclaredFunction {
  const char* name;        // Qualified by its namespaces.
  const char* header;      // The file, relative to library/include/zyvel.
  const char* type;        // As the compiler prints it: "int (StreamHandle, int, int)".
  const char* parameters;  // The parameters' names in order, joined by commas.
  const char* pointers;    // The names of the pointer (and array) parameters.
  // The pointers its comment says must be valid: named in backticks in a sentence with "must".
  const char* mustBeValid;
};

struct HeaderEnum {
  const char* name;  // The enumeration's name, or its constants' common prefix ("BLEND_MODE_").
  const int32_t* values;
  int count;
};

}  // namespace public_calls
