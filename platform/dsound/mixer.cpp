// Voice mixing: the plain reference path and the per-format fast paths that must match it.
#include "dsound/mixer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace platform::dsound {

namespace {

// At -10000 hundredths (100 dB) and below the gain is exactly 0; above that the amplitude is
// 10^(h/2000), so -600 gives about 0.501 and 0 gives 1.0.
double AttenuationOf(int32_t hundredthsOfDecibel) {
  if (hundredthsOfDecibel <= -10000) return 0.0;
  return std::pow(10.0, hundredthsOfDecibel / 2000.0);
}

// One sample as signed 16-bit: 8-bit samples are unsigned around 128.
inline int32_t DecodeSample8(const uint8_t* sample) { return (static_cast<int32_t>(*sample) - 128) * 256; }
// memcpy reads the two bytes with no alignment requirement, in the host's byte order.
inline int32_t DecodeSample16(const uint8_t* sample) {
  int16_t value;
  std::memcpy(&value, sample, 2);
  return value;
}

// Linear interpolation with a Q16 fraction; the difference is widened to 64 bits before the
// multiply so it cannot overflow: first 100, second 200, fraction 0x8000 gives 100 + (100 * 32768
// >> 16) = 150. A fraction of 0 returns `first` unchanged.
inline int32_t Interpolate(int32_t first, int32_t second, uint32_t fraction16) {
  return first + static_cast<int32_t>((static_cast<int64_t>(second - first) * fraction16) >> 16);
}

// Applies a Q16 gain, 65536 being unity: sample 1000 at gain 32768 becomes 500. The product is
// formed in 64 bits so it cannot overflow 32.
inline int32_t Scale(int32_t sample, int32_t gain) {
  return static_cast<int32_t>((static_cast<int64_t>(sample) * gain) >> 16);
}

// The frame's bytes are found by nBlockAlign. The 8 and 16-bit layouts decode directly; any other
// layout goes through the winmm reader and is shifted down 16 bits.
int32_t ReadSample(const Voice& voice, uint32_t frame, int channel) {
  const uint8_t* bytes = voice.samples->bytes.data() + static_cast<size_t>(frame) * voice.format.nBlockAlign;
  switch (voice.layout) {
    case platform::winmm::SampleLayout::kUnsigned8:
      return DecodeSample8(bytes + channel);
    case platform::winmm::SampleLayout::kSigned16:
      return DecodeSample16(bytes + channel * 2);
    default:
      return platform::winmm::ReadFullScaleSample(voice.layout, bytes + channel * (voice.format.wBitsPerSample / 8)) >>
             16;
  }
}

// At the end of the whole frames (after a step, or where a cursor was set): a looping voice wraps,
// any other stops with its cursor at 0.
inline void CheckEnd(Voice& voice) {
  // `end` is the whole-frame count in 32.32. With 100 frames, a looping cursor at 100.25 wraps to
  // 0.25, keeping its fraction and any frames past the end.
  const uint64_t end = static_cast<uint64_t>(voice.frames) << 32;
  if (voice.position < end) return;
  if (voice.looping) {
    voice.position %= end;
  } else {
    voice.playing = false;
    voice.position = 0;
  }
}

// The reference step for one output frame: split the cursor, interpolate toward the following
// frame, add both channels into the accumulator, then advance and apply the end rule.
void MixOneFrame(Voice& voice, int32_t* accumulator, uint64_t step) {
  const uint32_t index = static_cast<uint32_t>(voice.position >> 32);
  // The fraction's top 16 bits are the interpolation weight; its low 16 bits only carry into later
  // steps.
  const uint32_t fraction = static_cast<uint32_t>(voice.position >> 16) & 0xFFFF;
  // After the last frame, a looping voice interpolates toward frame 0 across the wrap. Any other
  // voice repeats its last frame, so that interpolation returns the last frame's value.
  const uint32_t next = index + 1 < voice.frames ? index + 1 : (voice.looping ? 0 : index);
  const int32_t left = Interpolate(ReadSample(voice, index, 0), ReadSample(voice, next, 0), fraction);
  // A mono voice feeds one value to both sides, and each side is then scaled by its own gain.
  const int32_t right = voice.format.nChannels == 2
                            ? Interpolate(ReadSample(voice, index, 1), ReadSample(voice, next, 1), fraction)
                            : left;
  accumulator[0] += Scale(left, voice.leftGain);
  accumulator[1] += Scale(right, voice.rightGain);
  voice.position += step;
  // Runs after every step, so the next call never reads past the whole frames.
  CheckEnd(voice);
}

// Chosen at compile time, so the fast loops carry no layout switch.
template <int Bits>
inline int32_t Decode(const uint8_t* sample) {
  if constexpr (Bits == 8)
    return DecodeSample8(sample);
  else
    return DecodeSample16(sample);
}

// Runs of frames whose following frame lies inside the buffer go through a loop without bounds
// tests; the frame at the end of the buffer goes through the reference frame.
template <int Bits, int Channels, bool UnitStep>
void MixVoiceFast(Voice& voice, int32_t* accumulator, int frames) {
  constexpr int kBytesPerSample = Bits / 8;
  constexpr int kBlockAlign = kBytesPerSample * Channels;
  const uint64_t step = StepOf(voice.frequency);
  const uint8_t* base = voice.samples->bytes.data();
  // Any cursor below this has its following frame inside the buffer, so the loop can read frame +
  // 1 without the wrap test. MixVoice has already refused zero frames.
  const uint64_t lastFrameStart = static_cast<uint64_t>(voice.frames - 1) << 32;
  // With a unit step the fraction never changes, so it is read once. When it is 0, copying the
  // samples gives exactly what Interpolate would.
  const uint32_t fixedFraction = static_cast<uint32_t>(voice.position >> 16) & 0xFFFF;
  int done = 0;
  while (done < frames && voice.playing) {
    uint64_t run = 0;
    // Counts the steps whose start stays below lastFrameStart, by ceiling division. With the
    // cursor at frame 10.0, lastFrameStart at 13.0 and a step of 1.5 frames, run = ceil(3 / 1.5) =
    // 2, covering 10.0 and 11.5; 13.0 is left to the reference frame.
    if (voice.position < lastFrameStart) run = (lastFrameStart - voice.position + step - 1) / step;
    // From the last frame's start onward, the following frame depends on looping, so one reference
    // frame handles it along with the end rule.
    if (run == 0) {
      MixOneFrame(voice, accumulator + 2 * done, step);
      ++done;
      continue;
    }
    // The run is cut to the output frames still owed.
    const int count = static_cast<int>(std::min<uint64_t>(run, static_cast<uint64_t>(frames - done)));
    uint64_t position = voice.position;
    int32_t* out = accumulator + 2 * done;
    const int32_t leftGain = voice.leftGain;
    const int32_t rightGain = voice.rightGain;
    for (int i = 0; i < count; ++i) {
      const uint8_t* frame = base + (position >> 32) * kBlockAlign;
      int32_t left;
      int32_t right;
      if constexpr (UnitStep) {
        if (fixedFraction == 0) {
          left = Decode<Bits>(frame);
          right = Channels == 2 ? Decode<Bits>(frame + kBytesPerSample) : left;
        } else {
          // frame + kBlockAlign is in range because every position in the run is below
          // lastFrameStart.
          left = Interpolate(Decode<Bits>(frame), Decode<Bits>(frame + kBlockAlign), fixedFraction);
          right = Channels == 2 ? Interpolate(Decode<Bits>(frame + kBytesPerSample),
                                              Decode<Bits>(frame + kBlockAlign + kBytesPerSample), fixedFraction)
                                : left;
        }
      } else {
        const uint32_t fraction = static_cast<uint32_t>(position >> 16) & 0xFFFF;
        left = Interpolate(Decode<Bits>(frame), Decode<Bits>(frame + kBlockAlign), fraction);
        right = Channels == 2 ? Interpolate(Decode<Bits>(frame + kBytesPerSample),
                                            Decode<Bits>(frame + kBlockAlign + kBytesPerSample), fraction)
                              : left;
      }
      out[2 * i] += Scale(left, leftGain);
      out[2 * i + 1] += Scale(right, rightGain);
      position += step;
    }
    // A step longer than one frame can carry the cursor past the end from inside a run, so the end
    // rule is applied after each run, as the reference path applies it after each frame.
    voice.position = position;
    done += count;
    CheckEnd(voice);
  }
}

typedef void (*VoiceMixer)(Voice& voice, int32_t* accumulator, int frames);

// Keyed by [16-bit][stereo][rate equals the output rate].
constexpr VoiceMixer kVoiceMixers[2][2][2] = {
    {{MixVoiceFast<8, 1, false>, MixVoiceFast<8, 1, true>}, {MixVoiceFast<8, 2, false>, MixVoiceFast<8, 2, true>}},
    {{MixVoiceFast<16, 1, false>, MixVoiceFast<16, 1, true>}, {MixVoiceFast<16, 2, false>, MixVoiceFast<16, 2, true>}},
};

}  // namespace

// A positive pan lowers only the left side and a negative pan only the right. Volume 0 with pan
// 600 gives left lround(0.501 * 65536) ≈ 32846 and right 65536.
void GainsOf(int32_t volume, int32_t pan, int32_t* leftGain, int32_t* rightGain) {
  const double level = AttenuationOf(volume);
  const double left = level * (pan > 0 ? AttenuationOf(-pan) : 1.0);
  const double right = level * (pan < 0 ? AttenuationOf(pan) : 1.0);
  *leftGain = static_cast<int32_t>(std::lround(left * 65536.0));
  *rightGain = static_cast<int32_t>(std::lround(right * 65536.0));
}

// The end rule runs once before any read, so a cursor set at or past the end is wrapped or stopped
// first. A voice that stops mid-call leaves the rest of the accumulator untouched.
void MixVoiceReference(Voice& voice, int32_t* accumulator, int frames) {
  if (voice.frames == 0) return;
  CheckEnd(voice);
  const uint64_t step = StepOf(voice.frequency);
  for (int i = 0; i < frames && voice.playing; ++i) MixOneFrame(voice, accumulator + 2 * i, step);
}

void MixVoice(Voice& voice, int32_t* accumulator, int frames) {
  if (voice.frames == 0 || !voice.playing) return;
  // Only whole frames are mixed: a cursor set inside a partial last frame stands at the end of the
  // whole ones, where the end rule takes it before anything is read.
  CheckEnd(voice);
  if (!voice.playing) return;
  // Only the two layouts with direct decoders have fast paths; every other layout is mixed by the
  // reference path.
  if (voice.layout != platform::winmm::SampleLayout::kUnsigned8 &&
      voice.layout != platform::winmm::SampleLayout::kSigned16) {
    MixVoiceReference(voice, accumulator, frames);
    return;
  }
  const bool sixteenBit = voice.format.wBitsPerSample == 16;
  const bool stereo = voice.format.nChannels == 2;
  // True exactly at 44100 Hz: StepOf(44100) is 2^32, and a 1 Hz change moves the step by about
  // 97391.
  const bool unitStep = StepOf(voice.frequency) == (uint64_t{1} << 32);
  kVoiceMixers[sixteenBit][stereo][unitStep](voice, accumulator, frames);
}

// `samples` counts single values, so n interleaved stereo frames pass 2n. Values saturate rather
// than wrap, so 40000 becomes 32767.
void ClipToOutput(const int32_t* accumulator, int16_t* output, int samples) {
  for (int i = 0; i < samples; ++i)
    output[i] = static_cast<int16_t>(std::clamp<int32_t>(accumulator[i], -32768, 32767));
}

}  // namespace platform::dsound
