// Clocks (milliseconds, microseconds, local date) and the Mersenne Twister random generator with
// its pre-tempered output table.
#include "platform/kernel.h"
#include "platform/winmm.h"
#include "runtime/runtime_state.h"
#include "zyvel/runtime.h"

namespace {

constexpr int kStateWords = 624;
constexpr int kMiddle = 397;
constexpr uint32_t kMatrix = 0x9908B0DFu;
constexpr uint32_t kUpperMask = 0x80000000u;
constexpr uint32_t kLowerMask = 0x7FFFFFFFu;
constexpr int kUnseededSeed = 4357;

struct MtRandomState {
  uint32_t state[kStateWords];
  // Starting at kStateWords marks the output table as used up, so the first RandomNext seeds or
  // generates before it reads.
  int outputIndex = kStateWords;
  uint32_t output[kStateWords];
  int seeded = 0;
  int mmx = 0;  // Kept for the record: the block is computed one way, with the same results.
};

MtRandomState g_random;

// The state is renewed in place, so once i + kMiddle wraps, the word it reads was already renewed
// in this pass: for i = 300, (300 + 397) % 624 = 73. Each new word is tempered straight into
// output[i].
void GenerateBlock() {
  uint32_t* mt = g_random.state;
  for (int i = 0; i < kStateWords; ++i) {
    const uint32_t combined = (mt[i] & kUpperMask) | (mt[(i + 1) % kStateWords] & kLowerMask);
    mt[i] = mt[(i + kMiddle) % kStateWords] ^ (combined >> 1) ^ ((combined & 1u) ? kMatrix : 0u);
    uint32_t y = mt[i];
    y ^= y >> 11;
    y ^= (y << 7) & 0x9D2C5680u;
    y ^= (y << 15) & 0xEFC60000u;
    y ^= y >> 18;
    g_random.output[i] = y;
  }
  g_random.outputIndex = 0;
}

}  // namespace

int GetMillisecondCount() { return static_cast<int>(timeGetTime() & 0x7FFFFFFFu); }

// Subtracted unsigned and then masked, so a wrap between the two readings still gives the gap
// while it is under 2^31 ms: start 0x7FFFFFF0 and end 0x10 give 0x80000020, masked to 32.
int MillisecondsBetween(int start, int end) {
  return static_cast<int>((static_cast<uint32_t>(end) - static_cast<uint32_t>(start)) & 0x7FFFFFFFu);
}

// The ticks are multiplied by a million in 128 bits before dividing: 10^14 ticks make 10^20, which
// is past 2^64, and at 3 GHz they still give 33,333,333,333 µs.
static uint64_t ScaleToMicroseconds(uint64_t ticks, uint64_t frequency) {
  const uint64_t million = 1000000u;
  uint32_t product[4];
  MulU64ToU128(&ticks, &million, product);
  uint64_t quotient = 0;
  DivU128ByU64(product, &frequency, &quotient);
  return quotient;
}

// Sources in order: the time-stamp counter, only when the caller passes 1 and the counter is
// present, allowed and its frequency known; then the performance counter; last, timeGetTime, which
// has only whole milliseconds.
uint64_t GetMicrosecondCount(int useCpuCounter) {
  const ClockChoice& record = g_runtime.clocks;
  if (useCpuCounter == 1 && record.hasTimeStampCounter && record.timeStampCounterAllowed &&
      record.timeStampFrequency != 0)
    return ScaleToMicroseconds(ReadTimeStampCounter(), record.timeStampFrequency);
  if (record.usePerformanceCounter && record.performanceFrequency != 0) {
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    return ScaleToMicroseconds(static_cast<uint64_t>(counter.QuadPart), record.performanceFrequency);
  }
  return static_cast<uint64_t>(timeGetTime()) * 1000u;
}

int ReadLocalDateTime(DateTimeRecord* out) {
  SYSTEMTIME now;
  GetLocalTime(&now);
  out->year = now.wYear;
  out->month = now.wMonth;
  out->day = now.wDay;
  out->hour = now.wHour;
  out->minute = now.wMinute;
  out->second = now.wSecond;
  return 0;
}

int SeedRandom(int seed) {
  uint32_t x = static_cast<uint32_t>(seed);
  for (int i = 0; i < kStateWords; ++i) {
    g_random.state[i] = (x & 0xFFFF0000u) | ((x * 69069u + 1u) >> 16);
    x = x * 475559465u + 69070u;  // Two steps of x * 69069 + 1.
  }
  g_random.mmx = HasMmxInstructions();
  g_random.seeded = 1;
  GenerateBlock();
  return 0;
}

// Only a generator that was never seeded takes the fixed kUnseededSeed, so its sequence repeats
// from run to run.
uint32_t RandomNext() {
  if (g_random.outputIndex >= kStateWords) {
    if (!g_random.seeded) {
      SeedRandom(kUnseededSeed);
    } else {
      GenerateBlock();
    }
  }
  return g_random.output[g_random.outputIndex++];
}

int RandomUpTo(int max) {
  // The range is max + 1 taken unsigned, so that no max can push the result outside 0..max.
  const uint64_t range = static_cast<uint32_t>(max) + 1u;
  // The top half of the 64-bit product maps the draw onto 0..range-1: for max 5 the range is 6,
  // and the draw 0xFFFFFFFF gives 5.
  return static_cast<int>((static_cast<uint64_t>(RandomNext()) * range) >> 32);
}

int HasMmxInstructions() {
  if (!HasCpuIdInstruction()) return 0;
  int registers[4];
  CpuId(registers, 0);
  if (registers[0] < 1) return 0;
  CpuId(registers, 1);
  return (registers[3] >> 23) & 1;
}
