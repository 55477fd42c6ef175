// Byte ring (growth, wrapped reads, peeks, refusals, and a random script against std::deque) and
// the handle chain.
#include <algorithm>
#include <climits>
#include <cstring>
#include <deque>
#include <random>
#include <vector>

#include "runtime/byte_ring.h"
#include "runtime/handle_chain.h"
#include "runtime/log_directory.h"

namespace {

// What every caller does after reserving: copy in at the write position, wrapping at capacity.
void WriteIntoRing(ByteRing* ring, const uint8_t* bytes, int length) {
  // Writes without checking for room, so the caller must have reserved first. writePos may be left
  // equal to capacity; the next byte wraps it before writing. Example: capacity 10, writePos 9,
  // three bytes go to slots 9, 0 and 1, leaving writePos 2.
  for (int i = 0; i < length; ++i) {
    if (ring->writePos == ring->capacity) ring->writePos = 0;
    ring->data[ring->writePos++] = bytes[i];
  }
  ring->stored += length;
}

// A ring of `capacity` bytes holding 0, 1, 2, ... (`stored` of them) from `readPos` on.
ByteRing MakeRing(int capacity, int readPos, int stored) {
  ByteRing ring{};
  ring.data = static_cast<uint8_t*>(ZV_ALLOC_ZEROED(capacity));
  ring.capacity = capacity;
  // Byte i lands at (readPos + i) % capacity. For (10, 8, 4), bytes 0 and 1 sit at slots 8 and 9
  // and bytes 2 and 3 at slots 0 and 1, giving writePos 2.
  for (int i = 0; i < stored; ++i) ring.data[(readPos + i) % capacity] = static_cast<uint8_t>(i);
  ring.readPos = readPos;
  ring.writePos = (readPos + stored) % capacity;
  ring.stored = stored;
  return ring;
}

TEST(ByteRingTest, WrappedReadTakesTheEndThenTheStart) {
  ByteRing ring = MakeRing(10, 8, 4);
  uint8_t out[4] = {};
  // The read copies slots 8 and 9 and then 0 and 1, leaving readPos at (8 + 4) % 10 = 2.
  ASSERT_EQ(ReadByteRing(&ring, out, 4, 0), 0);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 4), (std::vector<uint8_t>{0, 1, 2, 3}));
  EXPECT_EQ(ring.readPos, 2);
  EXPECT_EQ(ring.stored, 0);
  FreeByteRing(&ring);
}

TEST(ByteRingTest, PeekThenReadYieldTheSameBytes) {
  ByteRing ring = MakeRing(10, 7, 6);
  uint8_t peeked[4] = {}, read[4] = {};
  // A peek (last argument 1) copies the bytes but leaves readPos and stored as they were. The
  // slots are 7, 8, 9, 0, 1, 2, so read[3] comes from slot 0.
  ASSERT_EQ(ReadByteRing(&ring, peeked, 4, 1), 0);
  EXPECT_EQ(ring.readPos, 7);
  EXPECT_EQ(ring.stored, 6);
  ASSERT_EQ(ReadByteRing(&ring, read, 4, 0), 0);
  EXPECT_EQ(std::memcmp(peeked, read, 4), 0);
  EXPECT_EQ(read[3], 3);
  FreeByteRing(&ring);
}

TEST(ByteRingTest, ReadingMoreThanIsStoredCopiesNothing) {
  ByteRing ring = MakeRing(10, 8, 4);
  uint8_t out[5] = {9, 9, 9, 9, 9};
  // The request is refused whether it is longer than stored (5 > 4) or negative. The output stays
  // at its 9s and both positions are unchanged.
  EXPECT_EQ(ReadByteRing(&ring, out, 5, 0), -1);
  EXPECT_EQ(ReadByteRing(&ring, out, -1, 0), -1);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 5), std::vector<uint8_t>(5, 9));
  EXPECT_EQ(ring.stored, 4);
  EXPECT_EQ(ring.readPos, 8);
  FreeByteRing(&ring);
}

// Growth sets capacity to stored + need + stored / 2 + 1000. Empty with need 5 gives 1005; 100
// stored with need 10 gives 100 + 10 + 50 + 1000 = 1160.
TEST(ByteRingTest, GrowthAddsHalfTheStoredBytesAndAThousandAndKeepsTheOrder) {
  ByteRing empty{};
  ASSERT_EQ(ReserveByteRing(&empty, 5), 0);
  EXPECT_EQ(empty.capacity, 1005);
  EXPECT_EQ(ReserveByteRing(&empty, 1005), 0);  // Fits: nothing changes.
  EXPECT_EQ(empty.capacity, 1005);
  FreeByteRing(&empty);

  ByteRing ring = MakeRing(105, 60, 100);  // Wraps: 45 bytes at the end, 55 at the start.
  ASSERT_EQ(ReserveByteRing(&ring, 10), 0);
  EXPECT_EQ(ring.capacity, 1160);
  // After growth the bytes are laid out unwrapped from slot 0, so readPos is 0 and writePos is the
  // stored count.
  EXPECT_EQ(ring.readPos, 0);
  EXPECT_EQ(ring.writePos, 100);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(ring.data[i], i);
  FreeByteRing(&ring);
}

TEST(ByteRingTest, PositionsAtTheEndFoldToZero) {
  ByteRing ring = MakeRing(8, 0, 0);
  ring.readPos = 8;
  ring.writePos = 8;
  NormalizeByteRing(&ring);
  EXPECT_EQ(ring.readPos, 0);
  EXPECT_EQ(ring.writePos, 0);
  FreeByteRing(&ring);
}

class ByteRingFailureTest : public zyvel_test::LogDirectoryTest {};

// The logged size is the INT_MAX request: 100 + 2147483647 + 50 + 1000 = 2147484797. That is past
// INT_MAX, so the sum is formed wider than int.
TEST_F(ByteRingFailureTest, SizesThatWouldOverflowAreRefusedAndTheBytesKept) {
  ByteRing ring = MakeRing(105, 60, 100);
  for (int need : {-1, INT_MIN, INT_MAX, INT_MAX - 1000}) {
    EXPECT_EQ(ReserveByteRing(&ring, need), -1) << need;
    ASSERT_EQ(ring.stored, 100);
    ASSERT_EQ(ring.capacity, 105);
  }
  uint8_t out[100];
  ASSERT_EQ(ReadByteRing(&ring, out, 100, 0), 0);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(out[i], i);
  FreeByteRing(&ring);
  EXPECT_NE(LogText().find(
                zyvel_test::Utf8(u8"リングバッファの再確保に失敗しました(確保しようとしたサイズ 2147484797 byte)")),
            std::string::npos)
      << LogText();
}

TEST_F(ByteRingFailureTest, RunningOutOfMemoryEmptiesTheRing) {
  ByteRing ring = MakeRing(10, 0, 10);
  // Unlike a refused size, a refused allocation leaves the ring empty, with no data, no capacity
  // and no stored bytes. The logged 1016 is 10 + 1 + 5 + 1000.
  platform::testing::FailHeapAllocations(1);
  EXPECT_EQ(ReserveByteRing(&ring, 1), -1);
  EXPECT_EQ(ring.data, nullptr);
  EXPECT_EQ(ring.capacity, 0);
  EXPECT_EQ(ring.stored, 0);
  EXPECT_NE(
      LogText().find(zyvel_test::Utf8(u8"リングバッファの再確保に失敗しました(確保しようとしたサイズ 1016 byte)")),
      std::string::npos);
}

TEST(ByteRingTest, ReadAcrossTheEndOfANearlyTwoGigabyteRing) {
  // The largest growth a ring allows. Only the thousand bytes written across its end are ever
  // touched; the read position plus the length passes INT_MAX.
  ByteRing ring{};
  if (ReserveByteRing(&ring, INT_MAX - 1500) != 0) GTEST_SKIP() << "the process heap refused 2 GB";
  // 0 + (INT_MAX - 1500) + 0 + 1000 gives INT_MAX - 500.
  ASSERT_EQ(ring.capacity, INT_MAX - 500);
  ring.readPos = ring.writePos = ring.capacity - 100;
  std::vector<uint8_t> bytes(1000);
  // The values i * 7, cut to a byte, differ between neighbours, so a read from the wrong slot
  // shows.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7);
  WriteIntoRing(&ring, bytes.data(), 1000);

  std::vector<uint8_t> out(1000);
  ASSERT_EQ(ReadByteRing(&ring, out.data(), 1000, 1), 0);
  EXPECT_EQ(out, bytes);
  EXPECT_EQ(ring.readPos, ring.capacity - 100);
  std::fill(out.begin(), out.end(), 0);
  ASSERT_EQ(ReadByteRing(&ring, out.data(), 1000, 0), 0);
  EXPECT_EQ(out, bytes);
  // The read takes the last 100 slots and then 900 at the start, so readPos ends at 900.
  EXPECT_EQ(ring.readPos, 900);
  EXPECT_EQ(ring.stored, 0);
  FreeByteRing(&ring);
}

TEST(ByteRingTest, RandomScriptMatchesADeque) {
  std::mt19937 random(20261210);
  ByteRing ring{};
  std::deque<uint8_t> model;
  uint8_t next = 0;
  std::vector<uint8_t> buffer;
  for (int step = 0; step < 20000; ++step) {
    // The fixed seed makes a run repeatable. Within each 500 steps, the first 250 draw lengths
    // below 700, which forces growth, and the rest stay below 60.
    const int length = static_cast<int>(random() % (step % 500 < 250 ? 700 : 60));
    switch (random() % 3) {
      case 0: {  // Write.
        ASSERT_EQ(ReserveByteRing(&ring, length), 0);
        buffer.resize(static_cast<size_t>(length));
        for (uint8_t& byte : buffer) model.push_back(byte = next++);
        WriteIntoRing(&ring, buffer.data(), length);
        break;
      }
      case 1:
      case 2: {  // Read or peek.
        const int peek = static_cast<int>(random() % 4 == 0);
        // The buffer is one byte longer than the request, so a zero-length read still has storage
        // behind its pointer.
        buffer.assign(static_cast<size_t>(length) + 1, 0);
        const int result = ReadByteRing(&ring, buffer.data(), length, peek);
        // The deque is the model. A read longer than what it holds must be refused, and the model
        // is left as it was.
        if (length > static_cast<int>(model.size())) {
          ASSERT_EQ(result, -1);
          break;
        }
        ASSERT_EQ(result, 0);
        for (int i = 0; i < length; ++i) ASSERT_EQ(buffer[static_cast<size_t>(i)], model[static_cast<size_t>(i)]);
        if (!peek) model.erase(model.begin(), model.begin() + length);
        break;
      }
    }
    ASSERT_EQ(ring.stored, static_cast<int>(model.size()));
    ASSERT_LE(ring.stored, ring.capacity);
  }
  FreeByteRing(&ring);
  // Freeing must clear data and capacity as well as release the bytes.
  EXPECT_EQ(ring.data, nullptr);
  EXPECT_EQ(ring.capacity, 0);
}

// ---- Handle chain ----

std::vector<int> Handles(const HandleChainNode& head, const HandleChainNode& tail) {
  std::vector<int> handles;
  // Walks the chain from after head up to tail, checking that each successor's prev points back.
  // The null check ends the walk if a link is missing.
  for (const HandleChainNode* node = head.next; node && node != &tail; node = node->next) {
    EXPECT_EQ(node->next->prev, node);
    handles.push_back(node->handle);
  }
  return handles;
}

TEST(HandleChainTest, NewestFirstAndUnlinkTakesANodeOut) {
  HandleChainNode head, tail, nodes[4];
  SetupHandleChain(&head, &tail);
  EXPECT_EQ(head.handle, -1);
  EXPECT_EQ(tail.data, nullptr);
  EXPECT_EQ(head.next, &tail);
  EXPECT_EQ(tail.prev, &head);
  EXPECT_TRUE(Handles(head, tail).empty());

  int owners[4];
  // Each link goes in right after head, so the chain reads newest first: 102, 101, 100.
  for (int i = 0; i < 3; ++i) LinkHandleChain(&head, &nodes[i], 100 + i, &owners[i]);
  EXPECT_EQ(Handles(head, tail), (std::vector<int>{102, 101, 100}));
  EXPECT_EQ(nodes[1].data, &owners[1]);

  UnlinkHandleChain(&nodes[1]);
  EXPECT_EQ(Handles(head, tail), (std::vector<int>{102, 100}));
  UnlinkHandleChain(&nodes[2]);
  UnlinkHandleChain(&nodes[0]);
  EXPECT_TRUE(Handles(head, tail).empty());
  EXPECT_EQ(head.next, &tail);
  EXPECT_EQ(tail.prev, &head);
}

TEST(HandleChainTest, UnlinkingTwiceLeavesNodesLinkedSinceAlone) {
  HandleChainNode head, tail, first, later;
  SetupHandleChain(&head, &tail);
  LinkHandleChain(&head, &first, 1, nullptr);
  UnlinkHandleChain(&first);
  LinkHandleChain(&head, &later, 2, nullptr);
  // After the second unlink of an already-unlinked node, `later` must still be the chain's only
  // entry.
  UnlinkHandleChain(&first);  // Its old neighbours now surround `later`.
  EXPECT_EQ(Handles(head, tail), (std::vector<int>{2}));
}

}  // namespace
