#include "WMAOut.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <stdexcept>

#include "AnsiCodePage.h"
#include "EventHandler.h"
#include "FailureText.h"

namespace zelvo {

// ---- TWMAOut ----

TWMAOut::TWMAOut(TComponent* AOwner) : TAuTaggedFileOut(AOwner) {}

TWMAOut::~TWMAOut() { Shutdown(); }

const std::vector<std::u16string>& TWMAOut::Codecs() const {
  std::lock_guard lock(FCodecsCS);
  if (!FCodecsListed) {
    FCodecs.clear();
    wma_list_codecs(FCodecs);
    FCodecsListed = WMVCoreLoaded();
  }
  return FCodecs;
}

std::u16string TWMAOut::GetCodecName(uint16_t Index) const {
  const std::vector<std::u16string>& codecs = Codecs();
  return Index < codecs.size() ? codecs[Index] : std::u16string();
}

const std::vector<std::u16string>& TWMAOut::GetFormats(uint16_t Index) {
  FFormats.clear();
  if (Index < Codecs().size()) wma_list_formats(Index, FVBR.load() || FLossless.load() ? -1 : 0, FFormats);
  return FFormats;
}

uint16_t TWMAOut::GetFormatsCount(uint16_t Index) { return static_cast<uint16_t>(GetFormats(Index).size()); }

std::u16string TWMAOut::GetFormatDesc(uint16_t CodecIndex, uint16_t FormatIndex) {
  const std::vector<std::u16string>& formats = GetFormats(CodecIndex);
  return FormatIndex < formats.size() ? formats[FormatIndex] : std::u16string();
}

void TWMAOut::PrepareOutput() {
  FRunPrepared = false;
  const std::string path = TargetPath();
  if (!FUseNetwork && path.empty()) throw EAuException("File name is not assigned.");
  // Without the runtime nothing can be written; "Cannot create file" would blame the target.
  LoadWMVCoreLibrary();
  if (!WMVCoreLoaded()) throw EAuException(WMVCoreMissingMessage());
  TAuInput* in = Input();
  if (in == nullptr) throw EAuException("Input is not assigned");
  try {
    BeginInput(*in);
    {
      std::lock_guard lock(FWriterCS);
      if (FUseNetwork) {
        wma_writer_open_network(Writer, FPort.load(), FMaxClients.load(), this, &ClientConnected,
                                &ClientDisconnected, &WriterError, FListenAddress);
        if (!FPaced.load()) wma_writer_set_live_source(Writer, true);
      } else {
        wma_writer_open_file(Writer, Utf8ToUtf16(path), this, &WriterError);
      }
    }
    if (!Writer.Initialized) throw std::runtime_error("Cannot create file");
    const auto channels = static_cast<uint16_t>(in->Channels());
    const auto bits = static_cast<uint16_t>(in->BitsPerSample());
    const uint32_t rate = in->SampleRate();
    if (FCodecIndex.load() >= 0) {
      wma_writer_set_codec_format(Writer, channels, bits, rate, FVBR.load() || FLossless.load() ? -1 : 0,
                                  static_cast<uint32_t>(FCodecIndex.load()),
                                  static_cast<uint32_t>(FFormatIndex.load()));
    } else if (FVBR.load()) {
      wma_writer_set_target(Writer, channels, bits, rate, FLossless.load(), true, FVBRQuality.load());
    } else {
      wma_writer_set_target(Writer, channels, bits, rate, FLossless.load(), false, FBitrate.load());
    }
    // About 80 ms a block, and always a whole number of frames: readers hand out whole
    // frames only, so a block ending inside one would read as the end of the sound.
    const uint64_t frameBytes = uint64_t{channels} * ((bits + 7u) / 8u);
    const uint64_t block = uint64_t{channels} * bits * rate / 100;
    // An input without a usable shape would give an empty block and a run that never ends.
    if (frameBytes == 0 || block < frameBytes || block > (1u << 30))
      throw std::runtime_error("Failed to init codec: the source gives " + std::to_string(channels) + " channels of " +
                               std::to_string(bits) + "-bit samples at " + std::to_string(rate) + " Hz");
    BufSize = static_cast<int32_t>(block - block % frameBytes);
    Buf.assign(static_cast<size_t>(BufSize), 0);

    const TId3v2Tags& tags = Id3v2Tags();
    const auto set = [this](const char16_t* name, const std::u16string& value) {
      if (!value.empty()) wma_writer_set_attribute(Writer, name, value);
    };
    set(u"Author", tags.Artist());
    set(u"WM/AlbumTitle", tags.Album());
    set(u"WM/Genre", tags.Genre());
    set(u"WM/Year", AnsiToWide(tags.Year()));
    set(u"WM/Track", AnsiToWide(tags.Track()));
    // The 1-based track number other players read.
    set(u"WM/TrackNumber", AnsiToWide(tags.Track()));
    set(u"Title", tags.Title());
    set(u"Copyright", tags.Comment());

    // A sink error while the header is written counts for this run.
    EndOfStream = false;
    ErrorFlag = false;
    FSinkError = S_OK;
    wma_writer_begin(Writer);
  } catch (...) {
    AbandonRun();
    throw;
  }
  FRunPrepared = true;
}

void TWMAOut::AbandonRun() noexcept {
  const bool created = Writer.Initialized && !FUseNetwork;
  {
    std::lock_guard lock(FWriterCS);
    if (FUseNetwork) {
      wma_writer_close_network(Writer);
    } else {
      wma_writer_close_file(Writer);
    }
  }
  std::vector<uint8_t>().swap(Buf);
  EndInput();  // the run is failing already; its first error is the one reported
  if (created) {
    // The target holds no WMA. Only a plain file is removed: a device given as the target
    // is not ours.
    struct stat st {};
    const std::string path = TargetPath();
    if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::unlink(path.c_str());
  }
}

bool TWMAOut::ProcessChunk(bool Abort) {
  if (ErrorFlag.load()) throw EAuException(WithCause("Windows Media output error", wma_result_cause(FSinkError.load())));
  if (!CanOutput.load()) return true;
  if (Abort || EndOfStream) return false;
  bool end = false;
  const uint32_t n = Input()->FillBuffer(Buf.data(), static_cast<uint32_t>(BufSize), end);
  EndOfStream = end;
  wma_writer_write(Writer, Buf.data(), n);
  return true;
}

void TWMAOut::FinishOutput() {
  if (!FRunPrepared) return;  // a failed PrepareOutput undid its part already
  FRunPrepared = false;
  if (const std::string failure = EndInput(); !failure.empty()) throw EAuException(failure);
  bool completed;
  {
    std::lock_guard lock(FWriterCS);
    // A stream stopped before its end lets its listeners go at once; one that ended gives
    // them the rest first.
    if (FUseNetwork && !EndOfStream) wma_writer_disconnect(Writer);
    completed = FUseNetwork ? wma_writer_close_network(Writer) : wma_writer_close_file(Writer);
  }
  std::vector<uint8_t>().swap(Buf);
  // A target whose end or header could not be written is no finished file.
  if (!completed || ErrorFlag.load())
    throw EAuException(WithCause("Windows Media output error",
                                 !completed ? Writer.EndCause : wma_result_cause(FSinkError.load())));
}

void TWMAOut::WriterError(TComponent* Dest, uint32_t) {
  // Only a flag and the sink's result: the worker raises at its next block or when
  // finishing, with the sink's reason ("No space left on device").
  auto* self = static_cast<TWMAOut*>(Dest);
  self->FSinkError = self->Writer.ErrorResult;
  self->ErrorFlag = true;
}

void TWMAOut::ClientConnected(TComponent* Dest) { static_cast<TWMAOut*>(Dest)->ClientEvent(true); }
void TWMAOut::ClientDisconnected(TComponent* Dest) { static_cast<TWMAOut*>(Dest)->ClientEvent(false); }

// ---- TWMStreamedOut ----

TWMStreamedOut::TWMStreamedOut(TComponent* AOwner) : TWMAOut(AOwner) { FUseNetwork = true; }

TWMStreamedOut::~TWMStreamedOut() { Shutdown(); }

void TWMStreamedOut::SetOnClientConnected(TStreamedAudioEvent h) {
  std::lock_guard lock(FEventCS);
  FOnClientConnected = std::move(h);
}

void TWMStreamedOut::SetOnClientDisconnected(TStreamedAudioEvent h) {
  std::lock_guard lock(FEventCS);
  FOnClientDisconnected = std::move(h);
}

void TWMStreamedOut::ClientEvent(bool Connected) {
  TStreamedAudioEvent handler;
  {
    std::lock_guard lock(FEventCS);
    handler = Connected ? FOnClientConnected : FOnClientDisconnected;
  }
  // The handler runs on the main thread, in order with the output's other events.
  if (handler)
    if (TEventHandler* events = TEventHandler::Instance()) events->PostGenericEvent(this, std::move(handler));
}

void TWMStreamedOut::SetListenAddress(const std::u16string& Value) {
  std::lock_guard lock(FWriterCS);
  FListenAddress = Value;
}

bool TWMStreamedOut::ListenAddress(std::u16string& Address, uint32_t& Port) {
  std::lock_guard lock(FWriterCS);
  return wma_writer_listen_address(Writer, Address, Port);
}

std::u16string TWMStreamedOut::ConnectionAddress(int32_t Index) {
  std::lock_guard lock(FWriterCS);
  return Index < 0 ? std::u16string() : wma_writer_client_address(Writer, static_cast<uint32_t>(Index));
}

int32_t TWMStreamedOut::ConnectionsCount() {
  std::lock_guard lock(FWriterCS);
  return static_cast<int32_t>(wma_writer_client_count(Writer));
}

std::u16string TWMStreamedOut::URL() {
  std::lock_guard lock(FWriterCS);
  return wma_writer_host_url(Writer);
}

TConnectionInfo TWMStreamedOut::GetConnectionInfo(int32_t Index) {
  TConnectionInfo info{};
  uint32_t address = 0, port = 0;
  {
    std::lock_guard lock(FWriterCS);
    if (Index < 0 || !wma_writer_client_info(Writer, static_cast<uint32_t>(Index), address, port)) return info;
  }
  info.Port = port;
  char text[20];
  std::snprintf(text, sizeof text, "%u.%u.%u.%u", address >> 24, (address >> 16) & 0xFF, (address >> 8) & 0xFF,
                address & 0xFF);
  for (size_t i = 0; text[i] != 0 && i < 15; ++i) info.IP[i] = static_cast<char16_t>(text[i]);
  return info;
}

}  // namespace zelvo
