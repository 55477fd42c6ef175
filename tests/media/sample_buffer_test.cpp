// Media samples: times, flags, lengths, media types, the properties record in prefixes, and the
// return to the pool on the last Release.
#include <cstddef>

#include "media/framework/heap_sample_pool.h"
#include "media_test_support.h"

namespace media_test {
namespace {

// A committed pool of one 64-byte buffer and the sample taken from it.
class MediaSamples : public MediaTest {
 protected:
  // Asks for one buffer of 64 bytes with alignment 1 and no prefix, commits, and takes that single
  // buffer, so the pool is empty for the whole test.
  void SetUp() override {
    MediaTest::SetUp();
    ASSERT_EQ(Z_CHeapSamplePool::CreateInstance(nullptr, IID_IMemAllocator, reinterpret_cast<void**>(&pool)), S_OK);
    ALLOCATOR_PROPERTIES request{1, 64, 1, 0}, actual{};
    ASSERT_EQ(pool->SetProperties(&request, &actual), S_OK);
    ASSERT_EQ(pool->Commit(), S_OK);
    ASSERT_EQ(pool->GetBuffer(&sample, nullptr, nullptr, 0), S_OK);
    ASSERT_EQ(sample->QueryInterface(IID_IMediaSample2, reinterpret_cast<void**>(&sample2)), S_OK);
    sample2->Release();  // Borrowed beside `sample`.
  }
  // Decommit comes before Release; sample is released only when a test has left it set.
  void TearDown() override {
    if (sample) sample->Release();
    pool->Decommit();
    pool->Release();
    MediaTest::TearDown();
  }
  // Reads the whole properties record; a failed read is reported but still returns the zeroed
  // record.
  AM_SAMPLE2_PROPERTIES Properties() {
    AM_SAMPLE2_PROPERTIES record{};
    EXPECT_EQ(sample2->GetProperties(sizeof(record), reinterpret_cast<BYTE*>(&record)), S_OK);
    return record;
  }

  // Owned: released in TearDown.
  IMemAllocator* pool = nullptr;
  // Owned: the one sample the pool holds, released in TearDown.
  IMediaSample* sample = nullptr;
  // Not owned: its reference is dropped at once, and sample keeps the object alive.
  IMediaSample2* sample2 = nullptr;
};

TEST_F(MediaSamples, TimesWithAndWithoutAnEnd) {
  REFERENCE_TIME start = 0, end = 0;
  EXPECT_EQ(sample->GetTime(&start, &end), VFW_E_SAMPLE_TIME_NOT_SET);
  REFERENCE_TIME setStart = 1000, setEnd = 2000;
  ASSERT_EQ(sample->SetTime(&setStart, nullptr), S_OK);
  EXPECT_EQ(sample->GetTime(&start, &end), VFW_S_NO_STOP_TIME);
  EXPECT_EQ(start, 1000);
  // Without a stop, GetTime reports the start plus one: 1000 gives 1001.
  EXPECT_EQ(end, 1001);
  ASSERT_EQ(sample->SetTime(&setStart, &setEnd), S_OK);
  EXPECT_EQ(sample->GetTime(&start, &end), S_OK);
  EXPECT_EQ(end, 2000);
  EXPECT_EQ(sample->GetTime(nullptr, &end), E_POINTER);
  EXPECT_EQ(sample->GetTime(&start, nullptr), E_POINTER);
  ASSERT_EQ(sample->SetTime(nullptr, nullptr), S_OK);
  EXPECT_EQ(sample->GetTime(&start, &end), VFW_E_SAMPLE_TIME_NOT_SET);

  LONGLONG mediaStart = 0, mediaEnd = 0;
  EXPECT_EQ(sample->GetMediaTime(&mediaStart, &mediaEnd), VFW_E_MEDIA_TIME_NOT_SET);
  // Values past 32 bits check that both halves are kept, not just the low word.
  LONGLONG setMediaStart = 0x1'0000'0000ll + 5, setMediaEnd = 0x1'0000'0000ll + 105;
  // Unlike SetTime, SetMediaTime refuses a start without an end.
  EXPECT_EQ(sample->SetMediaTime(&setMediaStart, nullptr), E_POINTER);
  ASSERT_EQ(sample->SetMediaTime(&setMediaStart, &setMediaEnd), S_OK);
  ASSERT_EQ(sample->GetMediaTime(&mediaStart, &mediaEnd), S_OK);
  EXPECT_EQ(mediaStart, setMediaStart);
  EXPECT_EQ(mediaEnd, setMediaEnd);
  EXPECT_EQ(Properties().dwSampleFlags & 0x20, 0u);  // The media-time bit is never reported.
  ASSERT_EQ(sample->SetMediaTime(nullptr, nullptr), S_OK);
  EXPECT_EQ(sample->GetMediaTime(&mediaStart, &mediaEnd), VFW_E_MEDIA_TIME_NOT_SET);
}

TEST_F(MediaSamples, FlagsLengthsAndMediaTypes) {
  struct Flag {
    // Member pointers let one loop test each getter, setter and the properties bit it should
    // drive.
    HRESULT (IMediaSample::*is)();
    HRESULT (IMediaSample::*set)(BOOL);
    DWORD bit;
  };
  // SetSyncPoint is reported through AM_SAMPLE_SPLICEPOINT.
  const Flag flags[] = {{&IMediaSample::IsSyncPoint, &IMediaSample::SetSyncPoint, AM_SAMPLE_SPLICEPOINT},
                        {&IMediaSample::IsPreroll, &IMediaSample::SetPreroll, AM_SAMPLE_PREROLL},
                        {&IMediaSample::IsDiscontinuity, &IMediaSample::SetDiscontinuity, AM_SAMPLE_DATADISCONTINUITY}};
  for (const Flag& flag : flags) {
    EXPECT_EQ((sample->*flag.is)(), S_FALSE);
    EXPECT_EQ((sample->*flag.set)(TRUE), S_OK);
    EXPECT_EQ((sample->*flag.is)(), S_OK);
    EXPECT_EQ(Properties().dwSampleFlags & flag.bit, flag.bit);
    EXPECT_EQ((sample->*flag.set)(FALSE), S_OK);
    EXPECT_EQ((sample->*flag.is)(), S_FALSE);
  }

  EXPECT_EQ(sample->GetSize(), 64);
  EXPECT_EQ(sample->GetActualDataLength(), 64);
  EXPECT_EQ(sample->SetActualDataLength(64), S_OK);
  // A length past the 64-byte buffer is refused and leaves the old length in place.
  EXPECT_EQ(sample->SetActualDataLength(65), VFW_E_BUFFER_OVERFLOW);
  EXPECT_EQ(sample->GetActualDataLength(), 64);
  EXPECT_EQ(sample->SetActualDataLength(3), S_OK);

  AM_MEDIA_TYPE* type = reinterpret_cast<AM_MEDIA_TYPE*>(1);
  EXPECT_EQ(sample->GetMediaType(&type), S_FALSE);
  // Without a type the out pointer is set to nullptr, not left as passed.
  EXPECT_EQ(type, nullptr);
  Z_CMediaTypeHolder pcm = MakeType(kMajorAudio, kSubPcm, kFormatWave, {9, 9});
  ASSERT_EQ(sample->SetMediaType(&pcm), S_OK);
  ASSERT_EQ(sample->GetMediaType(&type), S_OK);
  EXPECT_TRUE(pcm.Equals(*type));
  // The returned type has its own format block, so it is freed with DeleteMediaTypeBlock while pcm
  // keeps its own.
  EXPECT_NE(type->pbFormat, pcm.pbFormat);  // The caller's own copy.
  DeleteMediaTypeBlock(type);
  EXPECT_EQ(Properties().dwSampleFlags & AM_SAMPLE_TYPECHANGED, AM_SAMPLE_TYPECHANGED);
  platform::testing::FailTaskMemoryAllocations(1);
  EXPECT_EQ(sample->GetMediaType(&type), E_OUTOFMEMORY);
  // A failed copy also writes nullptr, so the caller has nothing to free.
  EXPECT_EQ(type, nullptr);
  platform::testing::FailTaskMemoryAllocations(1);
  EXPECT_EQ(sample->SetMediaType(&pcm), E_OUTOFMEMORY);
  // A failed SetMediaType leaves the type-changed flag clear.
  EXPECT_EQ(Properties().dwSampleFlags & AM_SAMPLE_TYPECHANGED, 0u);
}

TEST_F(MediaSamples, GetPropertiesWritesOnlyThePrefixAskedFor) {
  REFERENCE_TIME start = 7, end = 9;
  sample->SetTime(&start, &end);
  sample->SetActualDataLength(40);
  BYTE bytes[sizeof(AM_SAMPLE2_PROPERTIES) + 8];
  std::memset(bytes, 0xEE, sizeof(bytes));
  // 16 bytes reach cbData, both flag words and lActual, so lActual 40 is read back, and every byte
  // past 16 must still hold the 0xEE fill.
  ASSERT_EQ(sample2->GetProperties(16, bytes), S_OK);
  AM_SAMPLE2_PROPERTIES record;
  std::memcpy(&record, bytes, 16);
  EXPECT_EQ(record.cbData, 16u);
  EXPECT_EQ(record.lActual, 40);
  for (size_t i = 16; i < sizeof(bytes); ++i) ASSERT_EQ(bytes[i], 0xEE) << i;

  // A zero size writes nothing, so a null buffer is accepted; any nonzero size needs one.
  EXPECT_EQ(sample2->GetProperties(0, nullptr), S_OK);
  EXPECT_EQ(sample2->GetProperties(4, nullptr), E_POINTER);
  // A larger size is cut to the record: cbData reports the record's size and the byte just past it
  // keeps its fill.
  ASSERT_EQ(sample2->GetProperties(sizeof(bytes), bytes), S_OK);  // Never past the record.
  EXPECT_EQ(bytes[sizeof(AM_SAMPLE2_PROPERTIES)], 0xEE);
  std::memcpy(&record, bytes, sizeof(record));
  EXPECT_EQ(record.cbData, sizeof(AM_SAMPLE2_PROPERTIES));
  EXPECT_EQ(record.tStart, 7);
  EXPECT_EQ(record.tStop, 9);
  EXPECT_EQ(record.cbBuffer, 64);
  BYTE* buffer = nullptr;
  sample->GetPointer(&buffer);
  EXPECT_EQ(record.pbBuffer, buffer);
  // No media type has been set, so the record carries none.
  EXPECT_EQ(record.pMediaType, nullptr);
}

TEST_F(MediaSamples, SetPropertiesChangesTheFieldsItsSizeReaches) {
  AM_SAMPLE2_PROPERTIES record = Properties();
  record.dwTypeSpecificFlags = 0xABCD;
  record.dwSampleFlags = AM_SAMPLE_SPLICEPOINT;
  record.lActual = 5;
  record.dwStreamId = 3;

  // Size 2: nothing at all. Size 12: both flag words only.
  record.cbData = sizeof(record);
  // Two bytes do not even cover cbData, so nothing changes.
  ASSERT_EQ(sample2->SetProperties(2, reinterpret_cast<BYTE*>(&record)), S_OK);
  EXPECT_EQ(Properties().dwTypeSpecificFlags, 0u);
  // Twelve bytes cover cbData and both flag words, so lActual keeps its 64 and the stream id its
  // 0.
  ASSERT_EQ(sample2->SetProperties(12, reinterpret_cast<BYTE*>(&record)), S_OK);
  AM_SAMPLE2_PROPERTIES now = Properties();
  EXPECT_EQ(now.dwTypeSpecificFlags, 0xABCDu);
  EXPECT_EQ(now.dwSampleFlags, AM_SAMPLE_SPLICEPOINT);
  EXPECT_EQ(now.lActual, 64);
  EXPECT_EQ(now.dwStreamId, 0u);
  // The record's own size field limits it too.
  record.cbData = 16;
  // The smaller of the size argument and cbData wins: 16 reaches lActual but not the stream id.
  ASSERT_EQ(sample2->SetProperties(sizeof(record), reinterpret_cast<BYTE*>(&record)), S_OK);
  EXPECT_EQ(Properties().lActual, 5);
  EXPECT_EQ(Properties().dwStreamId, 0u);
  record.cbData = sizeof(record);
  ASSERT_EQ(sample2->SetProperties(sizeof(record), reinterpret_cast<BYTE*>(&record)), S_OK);
  EXPECT_EQ(Properties().dwStreamId, 3u);
  EXPECT_EQ(sample2->SetProperties(sizeof(record), nullptr), E_POINTER);
}

TEST_F(MediaSamples, SetPropertiesRefusesWhatTheSampleCannotBe) {
  const AM_SAMPLE2_PROPERTIES valid = Properties();
  struct Case {
    const char* what;
    DWORD size;
    void (*change)(AM_SAMPLE2_PROPERTIES&);
  };
  const Case cases[] = {
      {"record size field too large", sizeof(valid), [](AM_SAMPLE2_PROPERTIES& r) { r.cbData = sizeof(r) + 1; }},
      {"the sample's own media-time bit", 12, [](AM_SAMPLE2_PROPERTIES& r) { r.dwSampleFlags = 0x20; }},
      {"a flag above the stop-time flag", 12, [](AM_SAMPLE2_PROPERTIES& r) { r.dwSampleFlags = 0x200; }},
      {"a valid start without the times in reach", 24,
       [](AM_SAMPLE2_PROPERTIES& r) { r.dwSampleFlags = AM_SAMPLE_TIMEVALID; }},
      {"a valid stop without the times in reach", 12,
       [](AM_SAMPLE2_PROPERTIES& r) { r.dwSampleFlags = AM_SAMPLE_STOPVALID; }},
      {"a valid stop with only the start in reach", 24,
       [](AM_SAMPLE2_PROPERTIES& r) { r.dwSampleFlags = AM_SAMPLE_STOPVALID; }},
      {"another buffer", sizeof(valid), [](AM_SAMPLE2_PROPERTIES& r) { r.pbBuffer += 1; }},
      {"another buffer size", sizeof(valid), [](AM_SAMPLE2_PROPERTIES& r) { r.cbBuffer = 32; }},
      {"more data than the buffer holds", sizeof(valid), [](AM_SAMPLE2_PROPERTIES& r) { r.lActual = 65; }},
      {"more data than the buffer holds, in a short record", 16, [](AM_SAMPLE2_PROPERTIES& r) { r.lActual = 65; }},
      {"zero buffer size below the data length", sizeof(valid),
       [](AM_SAMPLE2_PROPERTIES& r) {
         r.cbBuffer = 0;
         r.lActual = 1;
       }},
  };
  for (const Case& c : cases) {
    AM_SAMPLE2_PROPERTIES record = valid;
    // A nonzero type-specific word shows partial writes: had any case applied part of the record
    // before refusing, it would read back as 0x77.
    record.dwTypeSpecificFlags = 0x77;
    c.change(record);
    EXPECT_EQ(sample2->SetProperties(c.size, reinterpret_cast<BYTE*>(&record)), E_INVALIDARG) << c.what;
    EXPECT_EQ(Properties().dwTypeSpecificFlags, 0u) << c.what << ": nothing may change";
  }
  AM_SAMPLE2_PROPERTIES record = valid;
  record.dwSampleFlags = AM_SAMPLE_TYPECHANGED;
  record.pMediaType = nullptr;
  // A type-changed flag with no type to copy is refused with E_POINTER rather than E_INVALIDARG.
  EXPECT_EQ(sample2->SetProperties(sizeof(record), reinterpret_cast<BYTE*>(&record)), E_POINTER);
}

// A record too short to carry the stop time may keep a stop the sample has, never claim a new one.
TEST_F(MediaSamples, AShortRecordKeepsAStopTimeButCannotClaimOne) {
  REFERENCE_TIME start = 1000, end = 2000, gotStart = 0, gotEnd = 0;
  ASSERT_EQ(sample->SetTime(&start, nullptr), S_OK);
  AM_SAMPLE2_PROPERTIES record = Properties();
  record.dwSampleFlags = AM_SAMPLE_TIMEVALID | AM_SAMPLE_STOPVALID;
  // The sample has a start only, and 24 bytes do not reach tStop, so claiming a stop is refused
  // and the start-only time with its derived end of 1001 stays.
  EXPECT_EQ(sample2->SetProperties(24, reinterpret_cast<BYTE*>(&record)), E_INVALIDARG);
  EXPECT_EQ(sample->GetTime(&gotStart, &gotEnd), VFW_S_NO_STOP_TIME);
  EXPECT_EQ(gotEnd, 1001);

  ASSERT_EQ(sample->SetTime(&start, &end), S_OK);
  // Now the sample already has both times, so a 12-byte record carrying both flags keeps the stop
  // 2000 it cannot overwrite.
  ASSERT_EQ(sample2->SetProperties(12, reinterpret_cast<BYTE*>(&record)), S_OK);
  EXPECT_EQ(sample->GetTime(&gotStart, &gotEnd), S_OK);
  EXPECT_EQ(gotEnd, 2000);

  // A record that reaches both times sets them with the flag.
  ASSERT_EQ(sample->SetTime(nullptr, nullptr), S_OK);
  record.tStart = 5000;
  record.tStop = 6000;
  ASSERT_EQ(sample2->SetProperties(sizeof(record), reinterpret_cast<BYTE*>(&record)), S_OK);
  EXPECT_EQ(sample->GetTime(&gotStart, &gotEnd), S_OK);
  EXPECT_EQ(gotStart, 5000);
  EXPECT_EQ(gotEnd, 6000);
}

TEST_F(MediaSamples, TheTypeFlagFollowsTheTypeTheSampleHolds) {
  Z_CMediaTypeHolder pcm = MakeType(kMajorAudio, kSubPcm, kFormatWave, {1});
  AM_SAMPLE2_PROPERTIES record = Properties();
  record.dwSampleFlags = AM_SAMPLE_TYPECHANGED;
  record.pMediaType = &pcm;
  ASSERT_EQ(sample2->SetProperties(sizeof(record), reinterpret_cast<BYTE*>(&record)), S_OK);
  AM_SAMPLE2_PROPERTIES now = Properties();
  ASSERT_NE(now.pMediaType, nullptr);
  // The sample stores its own copy, not the caller's pointer.
  EXPECT_NE(now.pMediaType, static_cast<AM_MEDIA_TYPE*>(&pcm));  // Its own copy.
  EXPECT_TRUE(pcm.Equals(*now.pMediaType));

  // Clearing the flag in the record leaves the type and the flag in place.
  record.dwSampleFlags = 0;
  ASSERT_EQ(sample2->SetProperties(sizeof(record), reinterpret_cast<BYTE*>(&record)), S_OK);
  now = Properties();
  EXPECT_EQ(now.dwSampleFlags & AM_SAMPLE_TYPECHANGED, AM_SAMPLE_TYPECHANGED);
  EXPECT_NE(now.pMediaType, nullptr);
}

TEST_F(MediaSamples, TheLastReleaseReturnsTheSampleCleanedButWithItsTimes) {
  REFERENCE_TIME start = 11, end = 22;
  sample->SetTime(&start, &end);
  sample->SetSyncPoint(TRUE);
  sample->SetActualDataLength(17);
  Z_CMediaTypeHolder pcm = MakeType(kMajorAudio, kSubPcm, kFormatWave, {1});
  sample->SetMediaType(&pcm);
  AM_SAMPLE2_PROPERTIES record = Properties();
  record.dwStreamId = 4;
  sample2->SetProperties(sizeof(record), reinterpret_cast<BYTE*>(&record));

  IMediaSample* none = nullptr;
  // The one buffer is still out, so a nonblocking request times out.
  EXPECT_EQ(pool->GetBuffer(&none, nullptr, nullptr, AM_GBF_NOWAIT), VFW_E_TIMEOUT);
  EXPECT_EQ(sample->AddRef(), 2u);
  EXPECT_EQ(sample->Release(), 1u);
  // The last Release hands the sample back to the pool instead of freeing it.
  EXPECT_EQ(sample->Release(), 0u);  // Back in the pool, not freed.
  IMediaSample* again = nullptr;
  ASSERT_EQ(pool->GetBuffer(&again, nullptr, nullptr, AM_GBF_NOWAIT), S_OK);
  EXPECT_EQ(again, sample);
  // Takes over the new reference so TearDown releases it once.
  sample = again;
  record = Properties();
  EXPECT_EQ(record.dwSampleFlags, 0u);
  EXPECT_EQ(record.pMediaType, nullptr);
  EXPECT_EQ(record.dwStreamId, 0u);
  // The data length of 17 survives the return, unlike the flags, type and stream id.
  EXPECT_EQ(record.lActual, 17);
  REFERENCE_TIME gotStart = 0, gotEnd = 0;
  // The times' flags were cleared with the others: the values are there but not valid.
  EXPECT_EQ(record.tStart, 11);
  EXPECT_EQ(sample->GetTime(&gotStart, &gotEnd), VFW_E_SAMPLE_TIME_NOT_SET);

  void* out = nullptr;
  // A sample does not answer for the allocator interface, and a null out pointer is refused.
  EXPECT_EQ(sample->QueryInterface(IID_IMemAllocator, &out), E_NOINTERFACE);
  EXPECT_EQ(sample->QueryInterface(IID_IMediaSample, nullptr), E_POINTER);
}

}  // namespace
}  // namespace media_test
