/*
 * Encodes PCM pulled from the input into an Ogg Vorbis file, written new or appended to an
 * existing target as a further chained logical stream. PrepareOutput loads the libraries, opens
 * the target, picks the serial, sets up the libvorbis and libogg records through SetUpEncoder and
 * writes the three header packets. ProcessChunk then repeatedly pulls up to kChunkBytes, turns
 * whole frames into floats in Analyse and writes pages through Drain, holding any partial frame in
 * FCarry. FinishOutput ends the stream (also when stopped early), keeps or discards the target and
 * releases the records. The Init flags tell ReleaseRun which records exist, and FRunFailed decides
 * whether the target survives.
 */
#include "VorbisOut.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <exception>
#include <set>
#include <string>

#include "FailureText.h"
#include "VorbisChannelOrder.h"
#include "VorbisEncBinding.h"
#include "VorbisLibraries.h"

namespace zelvo {

namespace {

// The most input one chunk moves; it bounds how long a stop request waits.
constexpr uint32_t kChunkBytes = 24576;

// Compares bitrate choices by their position in TVorbisBitRate; the setters use this order to keep
// minimum <= nominal <= maximum.
int Rank(TVorbisBitRate Value) { return static_cast<int>(Value); }

}  // namespace

TVorbisOut::TVorbisOut(TComponent* AOwner) : TAuFileOut(AOwner) {}

TVorbisOut::~TVorbisOut() { Shutdown(); }

// --- Properties ------------------------------------------------------------------------

void TVorbisOut::SetCompression(float Value) {
  // Each setter ignores a change while a run is busy, because the run reads these fields during
  // PrepareOutput.
  if (Busy.load()) return;
  FCompression = Value;
}

void TVorbisOut::SetComments(const TAuTags& Value) {
  if (Busy.load()) return;
  FComments.Assign(Value);
}

void TVorbisOut::SetDesiredNominalBitrate(TVorbisBitRate Value) {
  if (Busy.load()) return;
  FDesiredNominalBitrate = Value;
  // Moving the nominal pulls the minimum down and pushes the maximum up to it, so the order holds;
  // e.g. a nominal ranked above the current maximum becomes the new maximum.
  if (Rank(FMinimumBitrate) > Rank(Value)) FMinimumBitrate = Value;
  if (Rank(FDesiredMaximumBitrate) < Rank(Value)) FDesiredMaximumBitrate = Value;
  // An auto nominal means quality mode, so the maximum is reset to auto with it.
  if (Value == TVorbisBitRate::brAutoSelect) FDesiredMaximumBitrate = TVorbisBitRate::brAutoSelect;
}

void TVorbisOut::SetDesiredMaximumBitrate(TVorbisBitRate Value) {
  if (Busy.load()) return;
  // While the nominal is auto, the maximum stays as it is; otherwise only auto or a value ranked
  // at or above the nominal is taken, and anything else is dropped silently.
  if (FDesiredNominalBitrate == TVorbisBitRate::brAutoSelect) return;
  if (Value == TVorbisBitRate::brAutoSelect || Rank(Value) >= Rank(FDesiredNominalBitrate))
    FDesiredMaximumBitrate = Value;
}

void TVorbisOut::SetMinimumBitrate(TVorbisBitRate Value) {
  if (Busy.load()) return;
  // A minimum ranked above the nominal is dropped silently.
  if (Rank(Value) <= Rank(FDesiredNominalBitrate)) FMinimumBitrate = Value;
}

void TVorbisOut::SetFileMode(TFileOutputMode Value) {
  if (Busy.load()) return;
  FFileMode = Value;
}

void TVorbisOut::SetSerial(int32_t Value) {
  if (Busy.load()) return;
  FSerial = Value;
}

// Quality mode is used unless a nominal bitrate is chosen; in managed mode VorbisBitRateFigure
// gives each limit in bits per second, and an auto minimum falls back to the nominal figure.
TVorbisOut::TEncoderSettings TVorbisOut::EncoderSettings() const {
  TEncoderSettings s;
  s.Quality = FCompression;
  if (FDesiredNominalBitrate == TVorbisBitRate::brAutoSelect) return s;
  s.QualityMode = false;
  s.Nominal = VorbisBitRateFigure(FDesiredNominalBitrate);
  s.Maximum = VorbisBitRateFigure(FDesiredMaximumBitrate);
  s.Minimum = FMinimumBitrate == TVorbisBitRate::brAutoSelect ? s.Nominal
                                                               : VorbisBitRateFigure(FMinimumBitrate);
  return s;
}

// --- A run -----------------------------------------------------------------------------

void TVorbisOut::PrepareOutput() {
  // Every per-run flag is reset first, because both the catch block below and FinishOutput decide
  // from them what to undo.
  FRunPrepared = false;
  FRunFailed = false;
  FTargetCreated = false;
  FAppendBase = -1;
  EndOfStream = false;
  FEndPassed = false;
  FCarry.clear();
  try {
    LoadVorbisLibraries();
    const bool append = FFileMode == TFileOutputMode::foAppend;
    if (!FStreamAssigned) {
      const std::string path = TargetPath();
      struct stat st {};
      // Existence is checked before opening, since opening may create the file. Only an existing
      // file opened for append gets an append base; any other file opened here counts as created
      // and is removed if the run fails.
      const bool existed = !path.empty() && ::stat(path.c_str(), &st) == 0;
      OpenTargetStream(append);
      if (append && existed) {
        // Length before this run, the size DiscardTarget cuts back to.
        FAppendBase = FStream->Size();
      } else {
        FTargetCreated = true;
      }
    }
    if (FStream == nullptr) throw EAuException("File name is not assigned.");
    TAuInput* input = Input();
    if (input == nullptr) throw EAuException("Input is not assigned");
    BeginInput(*input);
    FChannels = input->Channels();
    FBits = input->BitsPerSample();
    const uint32_t rate = input->SampleRate();
    if (FBits != 8 && FBits != 16 && FBits != 24 && FBits != 32)
      throw EAuException("Ogg Vorbis output cannot take " + std::to_string(FBits) +
                         "-bit samples");
    // Bytes per interleaved frame; e.g. 2 channels at 24 bits give 2 x 3 = 6.
    FFrameBytes = FChannels * (FBits / 8);
    int32_t serial = FSerial;
    if (append) {
      // The existing pages are scanned for a free serial, then the position moves to the end so
      // the new stream follows them.
      serial = FreeSerial(FSerial, FStream->Size());
      FStream->Seek(0, TSeekOrigin::soEnd);
    }
    SetUpEncoder(FChannels, rate, serial);
    WriteHeaders();
    FRunPrepared = true;
  } catch (...) {
    FRunFailed = true;
    EndInput();  // the run's own error is the one to report
    DiscardTarget();
    ReleaseRun();
    // Nothing of this run is left for the finishing step, and the output can run again
    // (also after a BlockingRun).
    Busy = false;
    throw;
  }
}

void TVorbisOut::SetUpEncoder(uint32_t Channels, uint32_t SampleRate, int32_t StreamSerial) {
  Codec::vorbis_info_init(&VInfo);
  // Each Init flag is set right after its record is initialised, so a throw later in set-up leaves
  // ReleaseRun clearing exactly what exists.
  FInfoInit = true;
  const TEncoderSettings s = EncoderSettings();
  if (s.QualityMode) {
    // A refused quality (or a format the encoder has no mode for) would leave the info
    // half set up, and analysing with it is not safe.
    int result = VorbisEnc::vorbis_encode_setup_vbr(&VInfo, Channels, SampleRate, s.Quality);
    // setup_init runs only after setup_vbr succeeded; a non-zero result from either call throws.
    if (result == 0) result = VorbisEnc::vorbis_encode_setup_init(&VInfo);
    if (result != 0) throw EAuException("Vorbis codec setup with the requested quality failed.");
  } else if (VorbisEnc::vorbis_encode_init(&VInfo, Channels, SampleRate, s.Maximum, s.Nominal,
                                           s.Minimum) != 0) {
    // Managed mode passes maximum, nominal and minimum in bits per second; a refused combination
    // ends the run here.
    throw EAuException("Vorbis codec setup with the requested bitrate failed. Try a lower bitrate.");
  }

  Codec::vorbis_comment_init(&VComm);
  FCommentInit = true;
  // Empty values are skipped, and every other tag goes in as UTF-8 under its id.
  for (int i = 0; i < FComments.IdCount(); ++i) {
    const std::string id = FComments.GetId(i);
    const std::u16string value = FComments.GetAsWideString(id);
    if (value.empty()) continue;
    Codec::vorbis_comment_add_tag(&VComm, id.c_str(), Utf16ToUtf8(value).c_str());
  }

  // The DSP state is built from the finished info, and the block from the DSP state, so this order
  // is required.
  Codec::vorbis_analysis_init(&Vdsp, &VInfo);
  FDspInit = true;
  Codec::vorbis_block_init(&Vdsp, &VBlock);
  FBlockInit = true;
  ogg::ogg_stream_init(&OggSS, StreamSerial);
  FStreamInit = true;
}

void TVorbisOut::WriteHeaders() {
  // Produces the three header packets (identification, comments, codebooks) from the set-up state.
  Codec::vorbis_analysis_headerout(&Vdsp, &VComm, &header, &header_comm, &header_code);
  ogg::ogg_stream_packetin(&OggSS, &header);
  ogg::ogg_stream_packetin(&OggSS, &header_comm);
  ogg::ogg_stream_packetin(&OggSS, &header_code);
  // Flushing puts the headers on pages of their own, ahead of any audio page.
  while (ogg::ogg_stream_flush(&OggSS, &OggPg) != 0) WritePage();
}

void TVorbisOut::WritePage() {
  // A short write and a std::exception from the stream both become one EAuException with the
  // stream's failure text; e.g. 4000 of 4096 bytes written fails like a throw.
  const auto put = [this](const unsigned char* data, long length) {
    int64_t written = 0;
    try {
      written = FStream->Write(data, length);
    } catch (const std::exception&) {
      written = -1;
    }
    if (written < length) throw EAuException(WriteFailure("Error writing ogg file", FStream));
  };
  put(OggPg.header, OggPg.header_len);
  put(OggPg.body, OggPg.body_len);
}

bool TVorbisOut::ProcessChunk(bool Abort) {
  // While output is held back, the method returns true without reading so the worker keeps
  // polling; false ends the run on abort or once the final page is out.
  if (!CanOutput.load()) return true;
  if (Abort || EndOfStream) return false;
  try {
    uint8_t* data = nullptr;
    // Less is requested when a partial frame is carried, so carry plus new data never exceeds
    // kChunkBytes.
    uint32_t bytes = kChunkBytes - static_cast<uint32_t>(FCarry.size());
    Input()->GetData(data, bytes);
    if (bytes == 0 || data == nullptr) {
      // The end of input: the library emits its last blocks and marks the final page.
      if (!FEndPassed) {
        // Zero frames tell libvorbis that input has ended; FEndPassed keeps this to a single call
        // if the branch is reached again.
        Codec::vorbis_analysis_wrote(&Vdsp, 0);
        FEndPassed = true;
      }
      Drain();
      // If draining wrote no page marked end-of-stream, the remaining pages are flushed and the
      // stream is marked ended.
      if (!EndOfStream) FlushRemainingPages();
      return true;
    }
    // A block need not end on a frame boundary; the partial frame waits for the next one.
    const uint8_t* source = data;
    size_t available = bytes;
    // With a carry, the new bytes go behind it so frames line up; e.g. 4 carried bytes plus 24572
    // new, with 6-byte frames, give 4096 whole frames and no remainder.
    const bool fromCarry = !FCarry.empty();
    if (fromCarry) {
      FCarry.insert(FCarry.end(), data, data + bytes);
      source = FCarry.data();
      available = FCarry.size();
    }
    const uint32_t frames = static_cast<uint32_t>(available / FFrameBytes);
    const size_t used = static_cast<size_t>(frames) * FFrameBytes;
    if (frames > 0) {
      Buffer = source;
      Analyse(source, frames);
      Drain();
    }
    // Consumed bytes are removed from the front of the carry; without a carry, the tail past the
    // last whole frame becomes the new carry, which may be empty.
    if (fromCarry) {
      FCarry.erase(FCarry.begin(), FCarry.begin() + static_cast<std::ptrdiff_t>(used));
    } else {
      FCarry.assign(source + used, source + available);
    }
    return true;
  } catch (...) {
    // Marks the run failed so that FinishOutput discards the target instead of closing the stream.
    FRunFailed = true;
    throw;
  }
}

void TVorbisOut::Analyse(const uint8_t* Source, uint32_t Frames) {
  float** pcm = Codec::vorbis_analysis_buffer(&Vdsp, static_cast<int>(Frames));
  const uint32_t channels = FChannels;
  const size_t stride = static_cast<size_t>(channels) * (FBits / 8);
  // Channel by channel, so each output array is written in order; Vorbis channel j takes
  // its speaker's channel of the (WAV-order) source. The scales are powers of two:
  // multiplying gives exactly the quotient.
  for (uint32_t j = 0; j < channels; ++j) {
    float* out = pcm[j];
    // Source channel k feeds Vorbis channel j; the stride then steps frame by frame within that
    // one channel.
    const uint32_t k = WavChannelOfVorbis(channels, j);
    switch (FBits) {
      case 8: {
        const uint8_t* s = Source + k;
        for (uint32_t i = 0; i < Frames; ++i, s += stride)
          out[i] = static_cast<float>(static_cast<int32_t>(*s) - 128) * (1.0f / 128.0f);
        break;
      }
      case 16: {
        const uint8_t* s = Source + 2 * k;
        for (uint32_t i = 0; i < Frames; ++i, s += stride)
          out[i] = static_cast<float>(static_cast<int16_t>(s[0] | s[1] << 8)) * (1.0f / 32768.0f);
        break;
      }
      case 24: {
        const uint8_t* s = Source + 3 * k;
        for (uint32_t i = 0; i < Frames; ++i, s += stride) {
          // The three bytes fill the top of a 32-bit word, and the shift right by 8 sign-extends;
          // e.g. bytes 00 00 80 give -8388608, i.e. -1.0.
          const int32_t v = static_cast<int32_t>(static_cast<uint32_t>(s[0]) << 8 |
                                                 static_cast<uint32_t>(s[1]) << 16 |
                                                 static_cast<uint32_t>(s[2]) << 24) >> 8;
          out[i] = static_cast<float>(v) * (1.0f / 8388608.0f);
        }
        break;
      }
      default: {  // 32-bit signed
        const uint8_t* s = Source + 4 * k;
        for (uint32_t i = 0; i < Frames; ++i, s += stride) {
          int32_t v = 0;
          std::memcpy(&v, s, 4);
          // Scaled in double so the 32-bit value is taken exactly, with only the result rounded to
          // float.
          out[i] = static_cast<float>(static_cast<double>(v) * (1.0 / 2147483648.0));
        }
        break;
      }
    }
  }
  // Tells the encoder how many frames of its buffer were filled.
  Codec::vorbis_analysis_wrote(&Vdsp, static_cast<int>(Frames));
}

void TVorbisOut::Drain() {
  // Every ready block is analysed and handed to bitrate management, and each packet it releases
  // goes into the Ogg stream.
  while (Codec::vorbis_analysis_blockout(&Vdsp, &VBlock) == 1) {
    Codec::vorbis_analysis(&VBlock, nullptr);
    Codec::vorbis_bitrate_addblock(&VBlock);
    while (Codec::vorbis_bitrate_flushpacket(&Vdsp, &OggPk) != 0) {
      ogg::ogg_stream_packetin(&OggSS, &OggPk);
      // pageout emits only full pages; writing stops once a page carries the end-of-stream flag.
      while (!EndOfStream && ogg::ogg_stream_pageout(&OggSS, &OggPg) != 0) {
        WritePage();
        if (ogg::ogg_page_eos(&OggPg) != 0) EndOfStream = true;
      }
    }
  }
}

void TVorbisOut::FlushRemainingPages() {
  // A flush also forces out partly filled pages; EndOfStream is set afterwards even when no page
  // was marked.
  while (ogg::ogg_stream_flush(&OggSS, &OggPg) != 0) {
    WritePage();
    if (ogg::ogg_page_eos(&OggPg) != 0) break;
  }
  EndOfStream = true;
}

void TVorbisOut::FinishOutput() {
  if (!FRunPrepared) return;  // a failed PrepareOutput already undid its part
  FRunPrepared = false;
  std::string failure;
  // Only a run that neither failed nor reached its end still needs closing. An error here is
  // recorded rather than thrown, so the target and the input are still handled below.
  if (!FRunFailed && !EndOfStream) {
    // Stopped before the end of its input: the stream is still closed properly, so the
    // shorter file is a valid one rather than a stream without its last pages.
    try {
      if (!FEndPassed) {
        Codec::vorbis_analysis_wrote(&Vdsp, 0);
        FEndPassed = true;
      }
      Drain();
      if (!EndOfStream) FlushRemainingPages();
    } catch (const std::exception& e) {
      failure = e.what();
      FRunFailed = true;
    }
  }
  // A failed run's output is cut back or removed; any other run's file is closed and kept.
  if (FRunFailed) {
    DiscardTarget();
  } else {
    CloseTargetStream();
  }
  // EndInput's message is used only when the run itself had none, so the first error is the one
  // reported.
  if (const std::string flushFailure = EndInput(); failure.empty()) failure = flushFailure;
  ReleaseRun();
  // Thrown only after ReleaseRun, so the library records are freed in every case.
  if (!failure.empty()) throw EAuException(failure);
}

void TVorbisOut::ReleaseRun() noexcept {
  // Comments belong to one run only: they are set again before the next.
  FComments.Clear();
  // Block and DSP state are cleared before the info they were built from; the flags are reset so a
  // repeated call clears no record twice.
  if (FStreamInit) ogg::ogg_stream_clear(&OggSS);
  if (FBlockInit) Codec::vorbis_block_clear(&VBlock);
  if (FDspInit) Codec::vorbis_dsp_clear(&Vdsp);
  if (FCommentInit) Codec::vorbis_comment_clear(&VComm);
  if (FInfoInit) Codec::vorbis_info_clear(&VInfo);
  FStreamInit = FBlockInit = FDspInit = FCommentInit = FInfoInit = false;
  Buffer = nullptr;
  FCarry.clear();
  // Frees the carry's memory between runs.
  FCarry.shrink_to_fit();
}

void TVorbisOut::DiscardTarget() noexcept {
  // A stream the caller assigned is never truncated or deleted.
  if (FStreamAssigned) return;
  if (FAppendBase >= 0 && FStream != nullptr) {
    try {
      // Cutting back is best effort: an error is swallowed because this runs on error paths and is
      // noexcept.
      FStream->SetSize(FAppendBase);
    } catch (...) {
    }
  }
  CloseTargetStream();
  // The file is removed only after the stream is closed.
  if (FTargetCreated) {
    FTargetCreated = false;
    ::unlink(TargetPath().c_str());
  }
  FAppendBase = -1;
}

int32_t TVorbisOut::FreeSerial(int32_t Wanted, int64_t Bytes) {
  std::set<uint32_t> used;
  int64_t position = 0;
  uint8_t head[27];
  uint8_t segments[255];
  // Walks the pages: a 27-byte header with the serial little-endian at bytes 14–17 and the segment
  // count at byte 26, then the lacing values, whose sum is the body size. E.g. segments 255, 255
  // and 10 put the next page 27 + 3 + 520 = 550 bytes on.
  while (position + 27 <= Bytes) {
    FStream->Seek(position, TSeekOrigin::soBeginning);
    // The walk stops at a short read or at bytes that are not a page start.
    if (FStream->Read(head, 27) != 27 || std::memcmp(head, "OggS", 4) != 0) break;
    used.insert(static_cast<uint32_t>(head[14]) | static_cast<uint32_t>(head[15]) << 8 |
                static_cast<uint32_t>(head[16]) << 16 | static_cast<uint32_t>(head[17]) << 24);
    const uint8_t count = head[26];
    if (FStream->Read(segments, count) != count) break;
    int64_t body = 0;
    for (uint8_t i = 0; i < count; ++i) body += segments[i];
    position += 27 + count + body;
  }
  auto serial = static_cast<uint32_t>(Wanted);
  while (used.count(serial) != 0) ++serial;
  // Counts up from Wanted past every serial in use; e.g. with 5 and 6 taken, Wanted 5 gives 7.
  return static_cast<int32_t>(serial);
}

}  // namespace zelvo
