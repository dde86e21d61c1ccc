/*
 * Plays a list of sources as one continuous 16-bit stereo input at kRate. OpenNext picks the next
 * source that can be read and decoded, reporting each rejected one through FSkipped.
 * ReadSourceBlock turns its samples into float stereo frames in FFrames, and ReadData resamples
 * those into FOut, moving to the next source when one ends. NowPlaying copies FState under
 * FStateCS.
 */
#include "PlaylistInput.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>

#include "OutcomeChecks.h"

namespace zelvo::cli {

namespace {

constexpr uint32_t kBlockFrames = 4096;

float SampleAt(const uint8_t* p, uint32_t bits) {
  switch (bits) {
    case 8:
      // 8-bit samples are unsigned and centred on 128; the wider ones are read as signed
      // little-endian.
      return (static_cast<float>(p[0]) - 128.0f) / 128.0f;
    case 16:
      return static_cast<float>(static_cast<int16_t>(p[0] | (p[1] << 8))) / 32768.0f;
    case 24: {
      // The three bytes fill the top of a 32-bit word so the sign bit is the sample's, and
      // dividing by 2^31 gives the same -1..1 range as 32-bit samples.
      const int32_t v = static_cast<int32_t>((uint32_t{p[0]} << 8) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 24));
      return static_cast<float>(v) / 2147483648.0f;
    }
    default: {
      int32_t v;
      std::memcpy(&v, p, 4);
      return static_cast<float>(v) / 2147483648.0f;
    }
  }
}

}  // namespace

TPlaylistInput::TPlaylistInput(std::vector<std::string> Sources, bool Loop,
                               std::function<void(const std::string&, const std::string&)> Skipped,
                               std::function<void(const TCommonTags&)> FirstTags)
    : FSources(std::move(Sources)), FLoop(Loop), FSkipped(std::move(Skipped)), FFirstTags(std::move(FirstTags)) {}

TPlaylistInput::~TPlaylistInput() { CloseCurrent(); }

TNowPlaying TPlaylistInput::NowPlaying() const {
  std::lock_guard lock(FStateCS);
  return FState;
}

void TPlaylistInput::InitInput() {
  FNext = 0;
  FFirstTold = false;
  FFrames.clear();
  FPhase = 0;
  FSourceEnded = false;
  // Each InitInput starts again from the first source, and with none playable the input cannot
  // start.
  if (!OpenNext()) throw EAuException("None of the sources can be played.");
}

void TPlaylistInput::FlushInput() { CloseCurrent(); }

void TPlaylistInput::CloseCurrent() {
  if (FCurrent == nullptr) return;
  try {
    FCurrent->Flush();
  } catch (const std::exception&) {
    // The source is left either way.
  }
  FCurrent = nullptr;
}

bool TPlaylistInput::OpenNext() {
  CloseCurrent();
  // With Loop one pass over the whole list that opens nothing ends the stream too.
  size_t tried = 0;
  // With Loop, three sources and FNext at 2, indexes 2, 0 and 1 are tried before giving up;
  // without Loop only 2 is.
  while (tried < FSources.size()) {
    if (FNext >= FSources.size()) {
      if (!FLoop) return false;
      FNext = 0;
    }
    const size_t index = FNext++;
    ++tried;
    const std::string& path = FSources[index];
    TAuTaggedFileIn* in = FComponents.InputFor(path);
    if (in == nullptr) {
      FSkipped(path, "not a type the program reads");
      continue;
    }
    try {
      in->SetFileName(path);
      in->SampleRate();  // opens the source: an unreadable file says why here
      if (!in->Valid()) {
        FSkipped(path, "not a file this program can decode");
        continue;
      }
      if (const std::string problem = SourceFormatProblem(in->SampleRate(), in->Channels()); !problem.empty()) {
        FSkipped(path, problem);
        continue;
      }
      in->Init();
    } catch (const std::exception& e) {
      FSkipped(path, e.what());
      continue;
    }
    // Only these widths are handled by SampleAt; a source of any other width is released again
    // with Flush before moving on.
    const uint32_t bits = in->BitsPerSample(), channels = in->Channels(), rate = in->SampleRate();
    if (bits != 8 && bits != 16 && bits != 24 && bits != 32) {
      FSkipped(path, "its sample format cannot be played");
      try {
        in->Flush();
      } catch (const std::exception&) {
      }
      continue;
    }
    FCurrent = in;
    FSourceBits = bits;
    FSourceChannels = channels;
    FSourceRate = rate;
    FSourceFrames = 0;
    // FFirstTold limits FirstTags to the first source opened after each InitInput.
    if (!FFirstTold) {
      FFirstTold = true;
      FFirstTags(in->CommonTags());
    }
    // Started grows with every opened source, so a reader can tell a new one even when Loop
    // repeats an Index.
    std::lock_guard lock(FStateCS);
    ++FState.Started;
    FState.Index = index;
    FState.Path = path;
    FState.Seconds = 0;
    FState.Length = static_cast<double>(in->TotalTime());
    return true;
  }
  return false;
}

bool TPlaylistInput::ReadSourceBlock() {
  // E.g. 24-bit stereo is 2*24/8 = 6 bytes per frame, so FRaw holds 4096*6 = 24576 bytes.
  const uint32_t frameBytes = FSourceChannels * FSourceBits / 8;
  FRaw.resize(static_cast<size_t>(kBlockFrames) * frameBytes);
  bool end = false;
  const uint32_t got = FCurrent->FillBuffer(FRaw.data(), static_cast<uint32_t>(FRaw.size()), end);
  const uint32_t frames = got / frameBytes;
  for (uint32_t f = 0; f < frames; ++f) {
    const uint8_t* p = FRaw.data() + static_cast<size_t>(f) * frameBytes;
    const float left = SampleAt(p, FSourceBits);
    // A mono source is copied to both sides; channels past the second are not read.
    const float right = FSourceChannels > 1 ? SampleAt(p + FSourceBits / 8, FSourceBits) : left;
    FFrames.push_back(left);
    FFrames.push_back(right);
  }
  FSourceFrames += frames;
  {
    std::lock_guard lock(FStateCS);
    FState.Seconds = static_cast<double>(FSourceFrames) / FSourceRate;
    FState.FramesRead += frames;
  }
  // A read that gives no frames also ends the source, even without end set.
  return frames > 0 && !end;
}

void TPlaylistInput::ReadData(uint8_t*& Buffer, uint32_t& Bytes) {
  // One output frame is 4 bytes (two 16-bit samples), and at least one frame is asked for.
  const uint32_t wanted = std::max<uint32_t>(1, Bytes / 4);
  FOut.clear();
  while (FOut.size() / 2 < wanted && FCurrent != nullptr) {
    // Linear interpolation between neighbouring source frames: the rate changes only for
    // sources not at the stream's rate.
    const double step = static_cast<double>(FSourceRate) / kRate;
    size_t available = FFrames.size() / 2;
    // Interpolating needs frame i+1, so output stops while FPhase is inside the last buffered
    // frame.
    while (FOut.size() / 2 < wanted && FPhase + 1 < static_cast<double>(available)) {
      const auto i = static_cast<size_t>(FPhase);
      const auto t = static_cast<float>(FPhase - static_cast<double>(i));
      for (size_t c = 0; c < 2; ++c) {
        const float v = FFrames[i * 2 + c] * (1 - t) + FFrames[(i + 1) * 2 + c] * t;
        FOut.push_back(static_cast<int16_t>(std::lround(std::clamp(v, -1.0f, 1.0f) * 32767.0f)));
      }
      FPhase += step;
    }
    // Frames behind the position are done with (one is kept to interpolate from).
    const auto used = std::min(static_cast<size_t>(FPhase), available > 0 ? available - 1 : 0);
    FFrames.erase(FFrames.begin(), FFrames.begin() + static_cast<std::ptrdiff_t>(used * 2));
    FPhase -= static_cast<double>(used);
    if (FOut.size() / 2 >= wanted) break;
    // When the buffered frames cannot fill the request, one more block is read and interpolation
    // resumes.
    if (!FSourceEnded) {
      FSourceEnded = !ReadSourceBlock();
      continue;
    }
    // The source's last frame, then the next source from a fresh start.
    if (FSourceFrames == 0) FSkipped(FState.Path, "no sound could be read from it");
    // Nothing follows the final frame to interpolate toward, so it is written once as it is.
    if (!FFrames.empty()) {
      for (size_t c = 0; c < 2; ++c)
        FOut.push_back(
            static_cast<int16_t>(std::lround(std::clamp(FFrames[FFrames.size() - 2 + c], -1.0f, 1.0f) * 32767.0f)));
    }
    FFrames.clear();
    FPhase = 0;
    FSourceEnded = false;
    // With no further source, Bytes then reports fewer frames than asked for, possibly 0.
    if (!OpenNext()) break;
  }
  // Buffer points into FOut, which the next ReadData clears.
  Buffer = reinterpret_cast<uint8_t*>(FOut.data());
  Bytes = static_cast<uint32_t>(FOut.size() * 2);
}

}  // namespace zelvo::cli
