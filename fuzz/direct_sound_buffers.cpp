// Fuzz target: a script of buffer creations (with hostile formats and sizes, as decoders may hand
// them on), duplicates, releases, lock windows, play, stop, controls and mixes on the DirectSound
// stand-in. Cursors must stay inside their buffers and nothing may read or write outside one.
//
// Formats are mostly ones the mixer plays (every sample layout, mono and stereo, rates at the ends
// of the range), so that sizes and cursors get exercised, and sometimes any 40 bytes. Sizes and
// positions are steered towards the awkward shapes: buffers that end inside a frame, cursors and
// lock windows inside a frame or at the last bytes. Seeds (fuzz/corpus/direct_sound_buffers,
// written by fuzz/direct_sound_buffers_seeds.py): plays of whole-frame buffers of each layout.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <vector>

#include "fuzz_script.h"
#include "platform/dsound.h"
#include "platform/testing.h"

namespace {

struct Created {
  IDirectSoundBuffer* buffer;
  DWORD bytes;
  DWORD blockAlign;  // At least 1.
};

IDirectSound* Device() {
  static IDirectSound* device = [] {
    platform::testing::UseSoundDriver("dummy");
    platform::testing::UseManualSoundMixing(true);
    IDirectSound* made = nullptr;
    if (FAILED(DirectSoundCreate(nullptr, &made, nullptr))) std::abort();
    return made;
  }();
  return device;
}

// The sample layouts the mixer reads, as plain, float and extensible formats.
struct SampleKind {
  WORD tag;
  WORD bits;
  bool floating;  // For the extensible formats: the sub-format.
};
constexpr SampleKind kSampleKinds[] = {
    {WAVE_FORMAT_PCM, 8, false},         {WAVE_FORMAT_PCM, 16, false},       {WAVE_FORMAT_PCM, 24, false},
    {WAVE_FORMAT_PCM, 32, false},        {WAVE_FORMAT_IEEE_FLOAT, 32, true}, {WAVE_FORMAT_EXTENSIBLE, 16, false},
    {WAVE_FORMAT_EXTENSIBLE, 24, false}, {WAVE_FORMAT_EXTENSIBLE, 32, true},
};
constexpr DWORD kRates[] = {DSBFREQUENCY_MIN, 8000, 11025, 22050, 44100, 48000, 96000, DSBFREQUENCY_MAX};

struct Script : FuzzScript {
  // A byte below 0xE0 makes a playable format: the kind, mono or stereo (or any channel count),
  // and a rate from the table or any word; above, any 40 bytes.
  WAVEFORMATEXTENSIBLE Format() {
    WAVEFORMATEXTENSIBLE extensible{};
    const uint8_t selector = Byte();
    if (selector >= 0xE0) {
      uint8_t raw[sizeof(WAVEFORMATEXTENSIBLE)];
      for (uint8_t& byte : raw) byte = Byte();
      std::memcpy(&extensible, raw, sizeof(extensible));
      return extensible;
    }
    const SampleKind& kind = kSampleKinds[selector % std::size(kSampleKinds)];
    const int channelChoice = selector / std::size(kSampleKinds) % 4;
    WAVEFORMATEX& format = extensible.Format;
    format.wFormatTag = kind.tag;
    format.nChannels = channelChoice == 3 ? Byte() : channelChoice == 1 ? 2 : 1;
    const uint8_t rate = Byte();
    format.nSamplesPerSec = rate < 0xF0 ? kRates[rate % std::size(kRates)] : Word();
    format.wBitsPerSample = kind.bits;
    format.nBlockAlign = static_cast<WORD>(format.nChannels * kind.bits / 8);
    format.nAvgBytesPerSec = format.nSamplesPerSec * format.nBlockAlign;
    if (kind.tag == WAVE_FORMAT_EXTENSIBLE) {
      format.cbSize = kWaveFormatExtensibleExtraBytes;
      extensible.Samples.wValidBitsPerSample = kind.bits;
      extensible.dwChannelMask = format.nChannels == 2 ? 3 : 4;
      extensible.SubFormat = kind.floating ? KSDATAFORMAT_SUBTYPE_IEEE_FLOAT : KSDATAFORMAT_SUBTYPE_PCM;
    }
    return extensible;
  }
  // A buffer's size: a few bytes, whole frames with a partial one after them, whole frames, or
  // any size up to one big enough to wrap and small enough to stay fast.
  DWORD Size(DWORD blockAlign) {
    switch (Byte() % 4) {
      case 0:
        return Byte();
      case 1: {
        const DWORD frames = 1 + Byte();
        return frames * blockAlign + Byte() % blockAlign;
      }
      case 2:
        return (1 + Byte()) * blockAlign;
      default:
        return Word() % 70000;
    }
  }
  // An offset into a buffer: a frame's start or a byte inside a frame, one of its last bytes
  // (inside a partial last frame among them), or any word.
  DWORD Position(const Created& target) {
    switch (Byte() % 3) {
      case 0: {
        const DWORD frame = Byte();
        return (frame * target.blockAlign + Byte() % target.blockAlign) % target.bytes;
      }
      case 1: {
        const DWORD back = Byte() % (2 * target.blockAlign);
        return back < target.bytes ? target.bytes - 1 - back : 0;
      }
      default:
        return Word();
    }
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Script script{{data, size}};
  IDirectSound* device = Device();
  std::vector<Created> buffers;
  auto pick = [&]() -> Created* { return buffers.empty() ? nullptr : &buffers[script.Byte() % buffers.size()]; };

  while (!script.Done() && buffers.size() < 16) {
    switch (script.Byte() % 11) {
      case 0: {
        // Room for the extensible format's extra bytes, which its cbSize promises.
        WAVEFORMATEXTENSIBLE extensible = script.Format();
        WAVEFORMATEX& format = extensible.Format;
        const DWORD blockAlign = format.nBlockAlign ? format.nBlockAlign : 1;
        DSBUFFERDESC description{};
        description.dwSize = sizeof(DSBUFFERDESC);
        description.dwFlags = script.Word();
        description.dwBufferBytes = script.Size(blockAlign);
        description.lpwfxFormat = script.Byte() % 8 ? &format : nullptr;
        IDirectSoundBuffer* buffer = nullptr;
        if (SUCCEEDED(device->CreateSoundBuffer(&description, &buffer, nullptr))) {
          if (description.dwFlags & DSBCAPS_PRIMARYBUFFER)
            buffer->Release();
          else
            buffers.push_back({buffer, description.dwBufferBytes, blockAlign});
        }
        break;
      }
      case 1:
        if (Created* source = pick()) {
          IDirectSoundBuffer* copy = nullptr;
          if (SUCCEEDED(device->DuplicateSoundBuffer(source->buffer, &copy)))
            buffers.push_back({copy, source->bytes, source->blockAlign});
        }
        break;
      case 2:
        if (!buffers.empty()) {
          const size_t index = script.Byte() % buffers.size();
          buffers[index].buffer->Release();
          buffers.erase(buffers.begin() + static_cast<long>(index));
        }
        break;
      case 3:
        if (Created* target = pick()) {
          void* first = nullptr;
          void* second = nullptr;
          DWORD firstBytes = 0;
          DWORD secondBytes = 0;
          const DWORD offset = script.Position(*target);
          const DWORD bytes = script.Size(target->blockAlign);
          if (SUCCEEDED(
                  target->buffer->Lock(offset, bytes, &first, &firstBytes, &second, &secondBytes, script.Byte() % 4))) {
            if (firstBytes + secondBytes > target->bytes) std::abort();
            std::memset(first, script.Byte(), firstBytes);
            if (second) std::memset(second, script.Byte(), secondBytes);
            target->buffer->Unlock(first, script.Byte() % 2 ? firstBytes : script.Word(), second,
                                   script.Byte() % 2 ? secondBytes : script.Word());
            target->buffer->Unlock(first, firstBytes, second, secondBytes);
          }
        }
        break;
      case 4:
        if (Created* target = pick()) target->buffer->Play(script.Byte() % 8 == 0, 0, script.Word());
        break;
      case 5:
        if (Created* target = pick()) target->buffer->Stop();
        break;
      case 6:
        if (Created* target = pick()) {
          const uint8_t rate = script.Byte();
          target->buffer->SetFrequency(rate < 0xF0 ? kRates[rate % std::size(kRates)] : script.Word());
        }
        break;
      case 7:
        if (Created* target = pick()) {
          target->buffer->SetVolume(static_cast<LONG>(script.Word()));
          target->buffer->SetPan(static_cast<LONG>(script.Word()));
        }
        break;
      case 8:
        if (Created* target = pick()) target->buffer->SetCurrentPosition(script.Position(*target));
        break;
      case 9: {
        // A few frames, or up to a period's worth and more.
        const uint8_t frames = script.Byte();
        platform::testing::MixSoundFrames(frames < 0xC0 ? 1 + frames : 1 + static_cast<int>(script.Word() % 4096));
        break;
      }
      case 10:
        if (Created* target = pick()) {
          DWORD play = 0;
          DWORD write = 0;
          DWORD status = 0;
          target->buffer->GetCurrentPosition(&play, &write);
          target->buffer->GetStatus(&status);
          if (play >= target->bytes || write >= target->bytes) std::abort();
        }
        break;
    }
  }
  for (Created& created : buffers) created.buffer->Release();
  return 0;
}
