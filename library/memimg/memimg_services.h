// MEMIMG services for the graphics layer beside the public calls of zyvel/memimg.h: the pixel
// converter's options record and its fast-path switch, and the pixel words base images store.
#pragma once

#include <cstdint>

#include "memimg/image_transfer.h"
#include "memimg/pixel_words.h"

// A sum of positions taken in 64 bits and held at the ends of the int range: a picture placed
// beyond them lies beyond every image's edge, so a clip to the image gives what the exact value
// would.
inline LONG ClampToLong(int64_t value) {
  return value < INT32_MIN ? INT32_MIN : value > INT32_MAX ? INT32_MAX : static_cast<LONG>(value);
}

// Where SetupScreenMemImg learns the screen's colour depth for format -1: graphics hands over its
// query when it is connected. Until then the depth is 16 bits, the screen's own default.
using ScreenColorBitsQuery = int (*)();
void SetMemImgScreenColorBitsQuery(ScreenColorBitsQuery query);
