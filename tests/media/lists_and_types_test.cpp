// The node list, media-type copies and comparisons, and the two listers.
#include "media/framework/media_type_lister.h"
#include "media/framework/node_list.h"
#include "media/framework/pin_lister.h"
#include "media_test_support.h"

namespace media_test {
namespace {

using NodeList = MediaTest;
using MediaTypes = MediaTest;
using Listers = MediaTest;

// Twelve nodes are added and then all removed one at a time, and the list keeps at most ten
// removed nodes for reuse. Adding one object afterwards takes a node back out of that spare store,
// so the spare count drops from 10 to 9.
TEST_F(NodeList, KeepsAtMostTenSpareNodesAndRemoveAllKeepsNone) {
  int objects[12];
  Z_CNodeList list("Twelve");
  // A null node means the add failed, and ASSERT_NE stops here, because the spare-node counts
  // below depend on all twelve nodes existing.
  for (int& object : objects) ASSERT_NE(list.AddTail(&object), nullptr);
  while (list.Count() > 0) list.RemoveHead();
  EXPECT_EQ(list.CachedNodeCount(), 10);  // Two were deleted (ASan sees no leak).
  list.AddTail(&objects[0]);
  EXPECT_EQ(list.CachedNodeCount(), 9);  // Taken from the cache.

  // Unlike removing nodes one at a time with RemoveHead, RemoveAll keeps no spare nodes, so after
  // it both Count and CachedNodeCount read 0.
  Z_CNodeList other("Three");
  for (int i = 0; i < 3; ++i) other.AddTail(&objects[i]);
  other.RemoveAll();
  EXPECT_EQ(other.Count(), 0);
  EXPECT_EQ(other.CachedNodeCount(), 0);
}

TEST_F(NodeList, WalksFindsAndRemovesInOrder) {
  int a = 0, b = 0, c = 0;
  Z_CNodeList list("Walk");
  list.AddTail(&a);
  Z_CListNode* middle = list.AddTail(&b);
  list.AddTail(&c);
  // Find compares the stored object pointers and returns the node that holds the match.
  EXPECT_EQ(list.Find(&b), middle);
  // The list itself was never added as an object, so Find returns null.
  EXPECT_EQ(list.Find(&list), nullptr);

  std::vector<void*> seen;
  // NextPosition(nullptr) gives the head node. Each TakeNext call returns the object at the
  // current position and moves the position on, leaving it null after the tail, which ends the
  // loop.
  Z_CListNode* position = list.NextPosition(nullptr);
  while (position) seen.push_back(list.TakeNext(&position));
  EXPECT_EQ(seen, (std::vector<void*>{&a, &b, &c}));
  // Once the position is null, TakeNext returns nullptr instead of dereferencing anything.
  EXPECT_EQ(list.TakeNext(&position), nullptr);

  // Remove takes the node returned by AddTail and gives back the object it held; a null node gives
  // back null.
  EXPECT_EQ(list.Remove(middle), &b);
  EXPECT_EQ(list.Remove(nullptr), nullptr);
  Z_CNodeList copy("Copy");
  // AddTailList returns 1 and appends what is left (a, then c) in order. An empty source also
  // returns 1 and appends nothing.
  EXPECT_EQ(copy.AddTailList(list), 1);
  EXPECT_EQ(copy.RemoveHead(), &a);
  EXPECT_EQ(copy.RemoveHead(), &c);
  EXPECT_EQ(copy.RemoveHead(), nullptr);
  Z_CNodeList empty("Empty");
  EXPECT_EQ(copy.AddTailList(empty), 1);
}

// A list appended to itself takes a copy of what it held, once.
TEST_F(NodeList, AppendingAListToItselfDoublesItOnce) {
  int a = 0, b = 0, c = 0;
  Z_CNodeList list("Self");
  // Appending an empty list to itself returns 1 and adds nothing, so Count stays 0.
  EXPECT_EQ(list.AddTailList(list), 1);
  EXPECT_EQ(list.Count(), 0);
  for (int* object : {&a, &b, &c}) list.AddTail(object);
  // Only the three nodes present before the call are copied, so the walk below sees a, b, c twice
  // and Count is 6. The appended nodes are not copied again, so the list does not keep growing.
  EXPECT_EQ(list.AddTailList(list), 1);
  std::vector<void*> seen;
  for (Z_CListNode* position = list.NextPosition(nullptr); position;) seen.push_back(list.TakeNext(&position));
  EXPECT_EQ(seen, (std::vector<void*>{&a, &b, &c, &a, &b, &c}));
  EXPECT_EQ(list.Count(), 6);
}

TEST_F(MediaTypes, CopiesOwnTheirFormatBlockAndTheirReference) {
  Z_CMediaTypeHolder source = MakeType(kMajorAudio, kSubPcm, kFormatWave, {1, 2, 3, 4});
  ComRef<platform::testing::FakeReferenceClock> attached(platform::testing::CreateFakeReferenceClock());
  // The holder gets the raw pointer, and the AddRef on the next line gives the source its own
  // reference, alongside the one held by attached.
  source.pUnk = attached.get();
  source.pUnk->AddRef();

  Z_CMediaTypeHolder copy(source);
  // The copy has its own format block at a different address, yet it still compares equal to the
  // source.
  EXPECT_NE(copy.pbFormat, source.pbFormat);
  EXPECT_TRUE(copy.Equals(source));
  // AddRef returns the new count, so 4 is the three held references plus this probing AddRef,
  // which the next line takes back.
  EXPECT_EQ(attached->AddRef(), 4u);  // Ours, the source's and the copy's.
  attached->Release();

  // CloneMediaTypeBlock allocates a whole new AM_MEDIA_TYPE. The 4 bytes compared are the {1, 2,
  // 3, 4} format block.
  AM_MEDIA_TYPE* clone = CloneMediaTypeBlock(&source);
  ASSERT_NE(clone, nullptr);
  EXPECT_EQ(std::memcmp(clone->pbFormat, source.pbFormat, 4), 0);
  DeleteMediaTypeBlock(clone);
  // Passing null to DeleteMediaTypeBlock has no effect.
  DeleteMediaTypeBlock(nullptr);

  // Without memory for the block the copy owns nothing at all.
  platform::testing::FailTaskMemoryAllocations(1);
  AM_MEDIA_TYPE failed;
  // The target struct is uninitialised. A failed copy still sets cbFormat to 0 and pbFormat and
  // pUnk to null, so afterwards nothing in it needs freeing or releasing.
  EXPECT_EQ(CopyMediaTypeContents(&failed, &source), E_OUTOFMEMORY);
  EXPECT_EQ(failed.cbFormat, 0u);
  EXPECT_EQ(failed.pbFormat, nullptr);
  EXPECT_EQ(failed.pUnk, nullptr);
  platform::testing::FailTaskMemoryAllocations(1);
  EXPECT_EQ(CloneMediaTypeBlock(&source), nullptr);
  // Allocation failures are switched off again, so both Assign calls below must succeed.
  platform::testing::FailTaskMemoryAllocations(0);
  Z_CMediaTypeHolder target;
  EXPECT_EQ(target.Assign(source), S_OK);
  // Assigning the target to itself returns S_OK and keeps it equal to the source. The count of 5
  // below shows the self-assignment took no extra reference.
  EXPECT_EQ(target.Assign(target), S_OK);
  EXPECT_TRUE(target.Equals(source));
  // 5 is the references held by attached, the source, the copy and the target, plus this probe.
  EXPECT_EQ(attached->AddRef(), 5u);  // And the target's.
  attached->Release();
}

// Equals compares majortype, subtype, formattype, the format size and every format byte. It
// ignores lSampleSize, bFixedSizeSamples and bTemporalCompression.
TEST_F(MediaTypes, EqualityLooksAtTypesAndFormatOnly) {
  const Z_CMediaTypeHolder base = MakeType(kMajorAudio, kSubPcm, kFormatWave, {1, 2, 3});
  struct Case {
    const char* what;
    Z_CMediaTypeHolder other;
    bool equal;
  };
  Case cases[] = {
      {"same", MakeType(kMajorAudio, kSubPcm, kFormatWave, {1, 2, 3}), true},
      {"sample size and flags differ", MakeType(kMajorAudio, kSubPcm, kFormatWave, {1, 2, 3}), true},
      {"major differs", MakeType(kMajorVideo, kSubPcm, kFormatWave, {1, 2, 3}), false},
      {"subtype differs", MakeType(kMajorAudio, kSubFloat, kFormatWave, {1, 2, 3}), false},
      {"format type differs", MakeType(kMajorAudio, kSubPcm, GUID_NULL, {1, 2, 3}), false},
      {"one format byte differs", MakeType(kMajorAudio, kSubPcm, kFormatWave, {1, 2, 4}), false},
      {"format size differs", MakeType(kMajorAudio, kSubPcm, kFormatWave, {1, 2}), false},
  };
  // These three edits make case 1 differ from base only in fields that Equals ignores, so it must
  // still compare equal.
  cases[1].other.lSampleSize = 99;
  cases[1].other.bFixedSizeSamples = FALSE;
  cases[1].other.bTemporalCompression = TRUE;
  for (const Case& c : cases) {
    EXPECT_EQ(base.Equals(c.other), c.equal) << c.what;
    // operator!= must give exactly the opposite answer to Equals in every case.
    EXPECT_EQ(base != c.other, !c.equal) << c.what;
  }
}

TEST_F(MediaTypes, PartialSpecificationAndWildcardMatching) {
  // A type is partial when its majortype or its formattype is GUID_NULL. The third line shows that
  // a null subtype alone does not make it partial.
  EXPECT_TRUE(MakeType(GUID_NULL, kSubPcm, kFormatWave).IsPartiallySpecified());
  EXPECT_TRUE(MakeType(kMajorAudio, kSubPcm, GUID_NULL).IsPartiallySpecified());
  EXPECT_FALSE(MakeType(kMajorAudio, GUID_NULL, kFormatWave).IsPartiallySpecified());

  const Z_CMediaTypeHolder type = MakeType(kMajorAudio, kSubPcm, kFormatWave, {7, 7});
  struct Case {
    const char* what;
    Z_CMediaTypeHolder pattern;
    bool matches;
  };
  const Case cases[] = {
      {"all wildcards", MakeType(GUID_NULL, GUID_NULL, GUID_NULL), true},
      {"major only", MakeType(kMajorAudio, GUID_NULL, GUID_NULL), true},
      {"other major", MakeType(kMajorVideo, GUID_NULL, GUID_NULL), false},
      {"major and subtype", MakeType(kMajorAudio, kSubPcm, GUID_NULL), true},
      {"other subtype", MakeType(kMajorAudio, kSubFloat, GUID_NULL), false},
      {"format with the identical block", MakeType(GUID_NULL, GUID_NULL, kFormatWave, {7, 7}), true},
      {"format with another block", MakeType(GUID_NULL, GUID_NULL, kFormatWave, {7, 8}), false},
      {"format without a block", MakeType(GUID_NULL, GUID_NULL, kFormatWave), false},
  };
  // In the pattern, each GUID_NULL field acts as a wildcard. A non-null format type also requires
  // an identical format block, so a pattern with a wave format but no block fails against {7, 7}.
  for (const Case& c : cases) EXPECT_EQ(type.MatchesPartial(c.pattern), c.matches) << c.what;
}

TEST_F(MediaTypes, EmptyTypesAndWideStringCopies) {
  Z_CMediaTypeHolder type = MakeType(kMajorAudio, kSubPcm, kFormatWave, {1});
  // InitEmpty discards the GUIDs and the format block, and sets fixed-size samples with a sample
  // size of 1.
  type.InitEmpty();
  EXPECT_EQ(type.bFixedSizeSamples, TRUE);
  EXPECT_EQ(type.lSampleSize, 1u);
  EXPECT_EQ(type.majortype, GUID_NULL);
  EXPECT_EQ(type.cbFormat, 0u);

  LPWSTR copy = nullptr;
  const std::u16string text = Wide("In");
  // The copy is placed in task memory, so CoTaskMemFree releases it.
  ASSERT_EQ(CopyWideStringToTaskMemory(text.c_str(), &copy), S_OK);
  EXPECT_EQ(std::u16string(copy), text);
  CoTaskMemFree(copy);
  // A null output pointer returns E_POINTER, and a failed allocation returns E_OUTOFMEMORY.
  EXPECT_EQ(CopyWideStringToTaskMemory(text.c_str(), nullptr), E_POINTER);
  platform::testing::FailTaskMemoryAllocations(1);
  EXPECT_EQ(CopyWideStringToTaskMemory(text.c_str(), &copy), E_OUTOFMEMORY);
}

// A filter with one pin that offers two types.
struct TypeListing {
  FilterRef filter{new TestFilter};
  ScriptedPin* pin = filter->AddPin<ScriptedPin>("Out", PINDIR_OUTPUT);
  // Two offered types: PCM with a two-byte format block, and float with a one-byte block. Type
  // index 0 is PCM and index 1 is float.
  TypeListing() {
    pin->offered.push_back(MakeType(kMajorAudio, kSubPcm, kFormatWave, {1, 2}));
    pin->offered.push_back(MakeType(kMajorAudio, kSubFloat, kFormatWave, {3}));
  }
  // The lister comes back through an out pointer and is held in a ComRef. Resetting that ComRef
  // releases the filter reference the lister took.
  ComRef<IEnumMediaTypes> Lister() {
    IEnumMediaTypes* types = nullptr;
    EXPECT_EQ(pin->EnumMediaTypes(&types), S_OK);
    return ComRef<IEnumMediaTypes>(types);
  }
};

TEST_F(Listers, MediaTypeListerHandsOutOwnedCopiesAndStopsShort) {
  TypeListing listing;
  const ULONG referencesBefore = listing.filter->References();
  auto lister = listing.Lister();
  EXPECT_EQ(listing.filter->References(), referencesBefore + 1);  // Through the pin, the filter.

  AM_MEDIA_TYPE* types[3] = {};
  // A count above 1 with a null fetched pointer returns E_INVALIDARG, because the caller could not
  // learn how many slots were filled.
  EXPECT_EQ(lister->Next(3, types, nullptr), E_INVALIDARG);
  ULONG fetched = 99;
  // Three are asked for and two exist, so the result is S_FALSE with fetched set to 2. Each filled
  // slot is a newly allocated copy that the caller frees with DeleteMediaTypeBlock.
  EXPECT_EQ(lister->Next(3, types, &fetched), S_FALSE);
  ASSERT_EQ(fetched, 2u);
  EXPECT_TRUE(listing.pin->offered[0].Equals(*types[0]));
  EXPECT_TRUE(listing.pin->offered[1].Equals(*types[1]));
  EXPECT_NE(types[0]->pbFormat, listing.pin->offered[0].pbFormat);
  DeleteMediaTypeBlock(types[0]);
  DeleteMediaTypeBlock(types[1]);
  // The refused third look moved the position on too: the next look is at index 3.
  listing.pin->listedIndexes.clear();
  // A count of 1 with a null fetched pointer is allowed.
  EXPECT_EQ(lister->Next(1, types, nullptr), S_FALSE);
  EXPECT_EQ(listing.pin->listedIndexes, std::vector<int>{3});

  ASSERT_EQ(lister->Reset(), S_OK);
  // From index 0, skipping 1 stays within the two types and returns S_OK. Skipping 5 more passes
  // the end and returns S_FALSE, so the following Next finds nothing.
  EXPECT_EQ(lister->Skip(1), S_OK);
  EXPECT_EQ(lister->Skip(5), S_FALSE);
  EXPECT_EQ(lister->Next(1, types, nullptr), S_FALSE);

  // Without memory for a record, the slot is null and the lister stops (types without a format
  // block, so that the record is the only allocation).
  listing.pin->offered = {MakeType(kMajorAudio, kSubPcm, kFormatWave)};
  lister->Reset();
  platform::testing::FailTaskMemoryAllocations(-1);
  fetched = 99;
  // Two are asked for but the one type cannot be copied, so the result is S_FALSE, fetched is 0
  // and the first slot is null.
  EXPECT_EQ(lister->Next(2, types, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 0u);
  EXPECT_EQ(types[0], nullptr);
  platform::testing::FailTaskMemoryAllocations(0);

  lister.reset();
  // Dropping the lister gives back the one filter reference counted when it was created.
  EXPECT_EQ(listing.filter->References(), referencesBefore);
}

// Skips that run past the largest position stop there with S_FALSE; a count of 2^31 or more is a
// long skip forward, never a step back.
TEST_F(Listers, MediaTypeListerSkipsThatRunPastTheLargestPositionStopThere) {
  TypeListing listing;
  auto lister = listing.Lister();
  AM_MEDIA_TYPE* type = nullptr;
  // The three counts are the largest signed 32-bit value and two values that would read as
  // negative if taken as signed.
  const ULONG longSkips[] = {0x7FFFFFFF, 0x80000000, 0xFFFFFFFF};
  for (ULONG count : longSkips) {
    SCOPED_TRACE(count);
    ASSERT_EQ(lister->Reset(), S_OK);
    // Starting at position 1 means any of these counts would run past the largest position.
    ASSERT_EQ(lister->Skip(1), S_OK);
    EXPECT_EQ(lister->Skip(count), S_FALSE);
    EXPECT_EQ(lister->Skip(count), S_FALSE);  // Already at the largest position.
    listing.pin->listedIndexes.clear();
    EXPECT_EQ(lister->Next(1, &type, nullptr), S_FALSE);
    EXPECT_EQ(lister->Next(1, &type, nullptr), S_FALSE);
    // Both looks ask for index 0x7FFFFFFF, so a refused look at the largest position neither
    // advances it nor wraps it.
    EXPECT_EQ(listing.pin->listedIndexes, (std::vector<int>{0x7FFFFFFF, 0x7FFFFFFF}));
  }
  // Reset brings it back from there.
  ASSERT_EQ(lister->Reset(), S_OK);
  ASSERT_EQ(lister->Next(1, &type, nullptr), S_OK);
  EXPECT_TRUE(listing.pin->offered[0].Equals(*type));
  DeleteMediaTypeBlock(type);
}

TEST_F(Listers, MediaTypeListerFailsOutOfSyncUntilReset) {
  TypeListing listing;
  auto lister = listing.Lister();
  AM_MEDIA_TYPE* type = nullptr;
  // Changing the pin's type revision makes the lister's saved revision stale.
  listing.pin->typeRevision = 2;
  EXPECT_EQ(lister->Next(1, &type, nullptr), VFW_E_ENUM_OUT_OF_SYNC);
  EXPECT_EQ(lister->Skip(1), VFW_E_ENUM_OUT_OF_SYNC);
  // Skip(0) still returns S_OK while out of sync, unlike a nonzero skip.
  EXPECT_EQ(lister->Skip(0), S_OK);
  // The non-null starting value shows that a failing Clone writes null into its output.
  IEnumMediaTypes* clone = reinterpret_cast<IEnumMediaTypes*>(1);
  EXPECT_EQ(lister->Clone(&clone), VFW_E_ENUM_OUT_OF_SYNC);
  EXPECT_EQ(clone, nullptr);
  // A null output pointer returns E_POINTER even while the lister is out of sync.
  EXPECT_EQ(lister->Clone(nullptr), E_POINTER);

  // Reset picks up the pin's current revision, so the following calls succeed.
  ASSERT_EQ(lister->Reset(), S_OK);
  ASSERT_EQ(lister->Next(1, &type, nullptr), S_OK);
  DeleteMediaTypeBlock(type);
  ASSERT_EQ(lister->Clone(&clone), S_OK);
  ComRef<IEnumMediaTypes> cloned(clone);
  // The clone was taken at position 1, so its first Next returns the float type.
  ASSERT_EQ(cloned->Next(1, &type, nullptr), S_OK);  // The clone goes on from the same place.
  EXPECT_TRUE(listing.pin->offered[1].Equals(*type));
  DeleteMediaTypeBlock(type);
}

struct PinListing {
  FilterRef filter{new TestFilter};
  PinListing() {
    // The input pin is added first and the output pin second, so filter->pins[0] is In and pins[1]
    // is Out.
    filter->AddPin<ScriptedPin>("In", PINDIR_INPUT);
    filter->AddPin<ScriptedPin>("Out", PINDIR_OUTPUT);
  }
  ComRef<IEnumPins> Lister() {
    IEnumPins* pins = nullptr;
    EXPECT_EQ(filter->EnumPins(&pins), S_OK);
    return ComRef<IEnumPins>(pins);
  }
};

// The lister adds a reference to each pin it hands out, and each of those is released here.
void ReleaseAll(IPin** pins, ULONG count) {
  for (ULONG i = 0; i < count; ++i) pins[i]->Release();
}

TEST_F(Listers, PinListerHandsOutEachPinOnceEvenAfterThePinSetChanges) {
  PinListing listing;
  auto lister = listing.Lister();
  IPin* pins[3] = {};
  ULONG fetched = 0;
  // As with media types, a count above 1 with a null fetched pointer returns E_INVALIDARG.
  EXPECT_EQ(lister->Next(2, pins, nullptr), E_INVALIDARG);
  ASSERT_EQ(lister->Next(2, pins, &fetched), S_OK);
  ASSERT_EQ(fetched, 2u);
  EXPECT_EQ(pins[0], static_cast<IPin*>(listing.filter->pins[0]));
  EXPECT_EQ(pins[1], static_cast<IPin*>(listing.filter->pins[1]));
  ReleaseAll(pins, fetched);

  // The filter grows a pin: the lister starts again but hands out only the new one.
  listing.filter->AddPin<ScriptedPin>("Extra", PINDIR_OUTPUT);
  // After the revision change the lister starts over but skips pins it already handed out. Three
  // are asked for, and only the Extra pin comes back, with S_FALSE.
  listing.filter->pinRevision = 2;
  ASSERT_EQ(lister->Next(3, pins, &fetched), S_FALSE);
  ASSERT_EQ(fetched, 1u);
  EXPECT_EQ(pins[0], static_cast<IPin*>(listing.filter->pins[2]));
  ReleaseAll(pins, fetched);

  // Reset forgets what was handed out.
  ASSERT_EQ(lister->Reset(), S_OK);
  // After Reset all three pins come back together with S_OK.
  ASSERT_EQ(lister->Next(3, pins, &fetched), S_OK);
  EXPECT_EQ(fetched, 3u);
  ReleaseAll(pins, fetched);
}

TEST_F(Listers, PinListerSkipsClonesAndReportsPinsHandedOutBeforeAGap) {
  PinListing listing;
  auto lister = listing.Lister();
  IPin* pins[2] = {};
  ULONG fetched = 0;
  EXPECT_EQ(lister->Skip(3), S_FALSE);  // Past the end: the position stays.
  EXPECT_EQ(lister->Skip(1), S_OK);
  IEnumPins* clone = nullptr;
  // The clone copies position 1 from the lister, so its two-pin request yields only Out and
  // returns S_FALSE.
  ASSERT_EQ(lister->Clone(&clone), S_OK);
  ComRef<IEnumPins> cloned(clone);
  ASSERT_EQ(cloned->Next(2, pins, &fetched), S_FALSE);
  ASSERT_EQ(fetched, 1u);
  EXPECT_EQ(pins[0], static_cast<IPin*>(listing.filter->pins[1]));
  ReleaseAll(pins, fetched);

  listing.filter->pinRevision = 2;
  // A stale revision makes Skip and Clone return VFW_E_ENUM_OUT_OF_SYNC.
  EXPECT_EQ(lister->Skip(1), VFW_E_ENUM_OUT_OF_SYNC);
  EXPECT_EQ(lister->Clone(&clone), VFW_E_ENUM_OUT_OF_SYNC);

  // A pin vanishing mid-walk: the pin before it is reported, since it carries a reference.
  listing.filter->AddPin<ScriptedPin>("Third", PINDIR_OUTPUT);
  // The filter yields null at index 1. Walking from the start, In at index 0 is handed out and
  // then the null ends the walk. The filter reference count rises by one because a pin reference
  // counts on its filter.
  listing.filter->nullPinAt = 1;
  listing.filter->pinRevision = 3;
  const ULONG references = listing.filter->References();
  IPin* three[3] = {};
  EXPECT_EQ(lister->Next(3, three, &fetched), VFW_E_ENUM_OUT_OF_SYNC);
  ASSERT_EQ(fetched, 1u);
  EXPECT_EQ(listing.filter->References(), references + 1);
  ReleaseAll(three, fetched);
}

}  // namespace
}  // namespace media_test
