// Memory streams read through the memory stream-function set, as every loader does.
#include <climits>
#include <cstring>

#include "runtime/tracked_heap.h"
#include "zyvel/runtime.h"

#include <gtest/gtest.h>

namespace {

// Each byte equals its own offset, so any byte read back shows where in the stream it came from.
const unsigned char kTenBytes[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};

class MemoryStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    funcs_ = GetMemoryStreamFuncs();
    // The stream is used through its StreamHandle because every operation in the function set
    // takes a handle. TearDown closes it through the same set.
    stream_ = reinterpret_cast<StreamHandle>(OpenMemoryStream(kTenBytes, sizeof(kTenBytes)));
    ASSERT_NE(stream_, 0u);
  }
  // Every test ends by closing the stream here and checking for 0, so no test may close it itself.
  void TearDown() override { EXPECT_EQ(funcs_->Close(stream_), 0); }

  const StreamFunctionSet* funcs_ = nullptr;
  StreamHandle stream_ = 0;
};

TEST_F(MemoryStreamTest, OnlyWholeItemsCountThoughThePartialItemIsCopied) {
  unsigned char out[12];
  std::memset(out, 0xEE, sizeof(out));
  // Size 4 with count 3 asks for 12 of the 10 bytes. The first read gives two whole items, moves
  // the position to 8 and leaves bytes 8 and 9 for the next read.
  EXPECT_EQ(funcs_->Read(out, 4, 3, stream_), 2);
  EXPECT_EQ(funcs_->Tell(stream_), 8);
  EXPECT_EQ(std::memcmp(out, kTenBytes, 8), 0);
  EXPECT_EQ(out[8], 0xEE);
  // Reaching the end with a short read does not set eof. Only a read at the end that gets nothing
  // sets it, as the third read shows.
  EXPECT_EQ(funcs_->Eof(stream_), 0);

  std::memset(out, 0xEE, sizeof(out));
  EXPECT_EQ(funcs_->Read(out, 4, 3, stream_), 0);  // Half an item is no item.
  EXPECT_EQ(out[0], 8);
  EXPECT_EQ(out[1], 9);
  EXPECT_EQ(out[2], 0xEE);  // Only the two bytes that are left.
  EXPECT_EQ(funcs_->Tell(stream_), 10);
  EXPECT_EQ(funcs_->Eof(stream_), 0);

  EXPECT_EQ(funcs_->Read(out, 4, 3, stream_), 0);
  EXPECT_EQ(funcs_->Eof(stream_), 1);
  // Once eof is set, IdleWait returns 1.
  EXPECT_EQ(funcs_->IdleWait(stream_), 1);
}

// Seek never fails: it returns 0, clamps the result to 0..10 and clears eof. Origin 0 counts from
// the start, 1 from the current position and 2 from the end. For example, from 4 an offset of 3
// with origin 1 gives 7, and -3 with origin 2 gives 7 too. The INT_MAX and INT_MIN rows show that
// position plus offset cannot wrap past the clamp.
TEST_F(MemoryStreamTest, SeekClampsIntoTheBlockAndClearsEof) {
  const struct {
    int start, offset, origin, position;
  } cases[] = {{4, -5, 0, 0},       {4, 110, 0, 10},    {4, 3, 0, 3},        {4, 3, 1, 7},
               {4, -9, 1, 0},       {4, 100, 1, 10},    {4, -3, 2, 7},       {4, 5, 2, 10},
               {4, INT_MAX, 1, 10}, {4, INT_MIN, 1, 0}, {9, INT_MAX, 2, 10}, {9, INT_MIN, 2, 0}};
  unsigned char out[16];
  for (const auto& one : cases) {
    // Each case first sets eof by reading at the end, so the check after the seek shows that the
    // seek cleared it.
    funcs_->Seek(stream_, 0, 2);
    funcs_->Read(out, 1, 1, stream_);  // Sets eof.
    ASSERT_EQ(funcs_->Eof(stream_), 1);
    funcs_->Seek(stream_, one.start, 0);
    EXPECT_EQ(funcs_->Seek(stream_, one.offset, one.origin), 0);
    EXPECT_EQ(funcs_->Tell(stream_), one.position) << one.offset << " from " << one.origin;
    EXPECT_EQ(funcs_->Eof(stream_), 0);
  }
}

TEST_F(MemoryStreamTest, CountZeroAndItemSizeZero) {
  unsigned char out[4] = {0xEE, 0xEE, 0xEE, 0xEE};
  funcs_->Seek(stream_, 3, 0);
  // A count of zero reads nothing and returns 0. An item size of zero returns the count, 7,
  // without moving the position or writing to the output.
  EXPECT_EQ(funcs_->Read(out, 4, 0, stream_), 0);
  EXPECT_EQ(funcs_->Read(out, 0, 7, stream_), 7);
  EXPECT_EQ(funcs_->Tell(stream_), 3);
  EXPECT_EQ(funcs_->Eof(stream_), 0);
  EXPECT_EQ(out[0], 0xEE);
}

TEST_F(MemoryStreamTest, HugeItemCountsDoNotOverflow) {
  unsigned char out[10];
  // 65536 × 65536 would wrap to 0 in 32-bit arithmetic. The read is expected to be bounded by the
  // bytes left instead, and no whole item is counted.
  EXPECT_EQ(funcs_->Read(out, 65536, 65536, stream_), 0);  // 2^32 bytes asked, the 10 there given.
  EXPECT_EQ(std::memcmp(out, kTenBytes, 10), 0);
  EXPECT_EQ(funcs_->Tell(stream_), 10);
}

// Round 0 checks the sets as first handed out. Round 1 checks them after FillStreamFunctionSets
// has run, so refilling must store the same function pointers again.
TEST(MemoryStreamSetTest, SetsHoldTheirOperationsBeforeAndAfterStartUpRefillsThem) {
  for (int round = 0; round < 2; ++round) {
    const StreamFunctionSet* memory = GetMemoryStreamFuncs();
    EXPECT_EQ(memory->Tell, MemoryStreamTell);
    EXPECT_EQ(memory->Seek, MemoryStreamSeek);
    EXPECT_EQ(memory->Read, MemoryStreamRead);
    EXPECT_EQ(memory->Eof, MemoryStreamEof);
    EXPECT_EQ(memory->IdleWait, MemoryStreamIdleWait);
    EXPECT_EQ(memory->Close, CloseMemoryStream);
    const StreamFunctionSet* file = GetFileStreamFuncs();
    EXPECT_EQ(file->Tell, StreamFileTell);
    EXPECT_EQ(file->Seek, StreamFileSeek);
    EXPECT_EQ(file->Read, StreamFileRead);
    EXPECT_EQ(file->Eof, StreamFileEof);
    EXPECT_EQ(file->IdleWait, StreamFileIdleWait);
    EXPECT_EQ(file->Close, StreamFileClose);
    FillStreamFunctionSets();
  }
}

TEST(MemoryStreamSetTest, StreamRecordComesFromTheTrackedHeap) {
  // The block count is read before the open, so the check holds whatever earlier tests left on the
  // tracked heap.
  const int blocks = GetTrackedBlockCount();
  MemoryStream* stream = OpenMemoryStream(kTenBytes, 10);
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(stream->position, 0);
  EXPECT_EQ(stream->eof, 0);
  EXPECT_EQ(GetTrackedBlockCount(), blocks + 1);
  CloseMemoryStream(reinterpret_cast<StreamHandle>(stream));
  EXPECT_EQ(GetTrackedBlockCount(), blocks);
}

TEST(MemoryStreamSetTest, EmptyStreamIsAtItsEndAtOnce) {
  // A null block of length 0 can be opened. The first read returns no item and sets eof at once.
  MemoryStream* stream = OpenMemoryStream(nullptr, 0);
  unsigned char out[1];
  const auto handle = reinterpret_cast<StreamHandle>(stream);
  EXPECT_EQ(MemoryStreamRead(out, 1, 1, handle), 0);
  EXPECT_EQ(MemoryStreamEof(handle), 1);
  CloseMemoryStream(handle);
}

}  // namespace
