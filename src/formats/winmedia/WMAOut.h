#pragma once
// Windows Media output: TWMAOut encodes PCM into a WMA file through the runtime's writer,
// with the codec format chosen by index or found for a desired bitrate; TWMStreamedOut
// serves the same to network clients instead.
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "Au_Classes.h"
#include "TaggedEndpoints.h"
#include "libwma1_writer.h"

namespace zelvo {

struct TConnectionInfo {
  char16_t IP[16];  // dotted decimal, zero-padded
  uint32_t Port;
};

using TStreamedAudioEvent = std::function<void(TComponent* Sender)>;

class TWMAOut : public TAuTaggedFileOut {
 public:
  explicit TWMAOut(TComponent* AOwner = nullptr);
  ~TWMAOut() override;

  // Published. A DesiredBitrate below 1000 is in kilobits per second.
  uint32_t DesiredBitrate() const { return FBitrate.load(); }
  void SetDesiredBitrate(uint32_t Value) { FBitrate = Value; }
  bool Lossless() const { return FLossless.load(); }
  void SetLossless(bool Value) { FLossless = Value; }
  bool VBR() const { return FVBR.load(); }
  void SetVBR(bool Value) { FVBR = Value; }
  uint8_t VBRQuality() const { return FVBRQuality.load(); }
  void SetVBRQuality(uint8_t Value) { FVBRQuality = Value; }

  // Public. CodecIndex -1 finds the format by the request instead. The codec names are asked
  // of the runtime at their first use (so that a program that never writes WMA does not load
  // it), and again while it cannot be loaded.
  const std::vector<std::u16string>& Codecs() const;
  int32_t CodecsCount() const { return static_cast<int32_t>(Codecs().size()); }
  int32_t CodecIndex() const { return FCodecIndex.load(); }
  void SetCodecIndex(int32_t Value) { FCodecIndex = Value; }
  int32_t FormatIndex() const { return FFormatIndex.load(); }
  void SetFormatIndex(int32_t Value) { FFormatIndex = Value; }
  std::u16string GetCodecName(uint16_t Index) const;
  const std::vector<std::u16string>& GetFormats(uint16_t Index);
  uint16_t GetFormatsCount(uint16_t Index);
  std::u16string GetFormatDesc(uint16_t CodecIndex, uint16_t FormatIndex);

 protected:
  void PrepareOutput() override;
  bool ProcessChunk(bool Abort) override;
  void FinishOutput() override;

  // Runtime notifications (threads of the runtime).
  static void WriterError(TComponent* Dest, uint32_t Reason);
  static void ClientConnected(TComponent* Dest);
  static void ClientDisconnected(TComponent* Dest);
  virtual void ClientEvent(bool /*Connected*/) {}

  wma_writer Writer;
  std::atomic<uint32_t> FPort{0};
  std::atomic<uint32_t> FMaxClients{0};
  bool FUseNetwork = false;
  std::atomic<bool> FPaced{true};
  std::u16string FListenAddress;  // under FWriterCS
  std::mutex FWriterCS;  // the record, for queries from other threads while streaming

 private:
  // Undoes a PrepareOutput that failed part-way: nothing of it stays, not even the target.
  void AbandonRun() noexcept;

  mutable std::mutex FCodecsCS;
  mutable std::vector<std::u16string> FCodecs;
  mutable bool FCodecsListed = false;
  std::vector<std::u16string> FFormats;
  std::atomic<int32_t> FCodecIndex{-1};
  std::atomic<int32_t> FFormatIndex{0};
  bool EndOfStream = false;
  std::vector<uint8_t> Buf;
  int32_t BufSize = 0;
  std::atomic<uint32_t> FBitrate{0};
  std::atomic<bool> FLossless{false};
  std::atomic<bool> FVBR{false};
  std::atomic<uint8_t> FVBRQuality{0};
  std::atomic<bool> ErrorFlag{false};
  std::atomic<HRESULT> FSinkError{S_OK};  // the result the runtime's error notification carried
  bool FRunPrepared = false;
};

class TWMStreamedOut : public TWMAOut {
 public:
  explicit TWMStreamedOut(TComponent* AOwner = nullptr);
  ~TWMStreamedOut() override;

  // Published. Port 0 takes a free port (URL then names it).
  uint32_t Port() const { return FPort.load(); }
  void SetPort(uint32_t Value) { FPort = Value; }
  uint32_t MaxClients() const { return FMaxClients.load(); }
  void SetMaxClients(uint32_t Value) { FMaxClients = Value; }
  void SetOnClientConnected(TStreamedAudioEvent h);
  void SetOnClientDisconnected(TStreamedAudioEvent h);
  // The numeric address to listen on; "" (the default) for every address, IPv6 and IPv4.
  void SetListenAddress(const std::u16string& Value);
  // Paced (the default): the stream goes out at the sound's own speed, as listeners play
  // it. Off for an input that is real-time itself.
  bool Paced() const { return FPaced.load(); }
  void SetPaced(bool Value) { FPaced = Value; }

  // Public.
  int32_t ConnectionsCount();
  std::u16string URL();
  TConnectionInfo GetConnectionInfo(int32_t Index);
  // The client's address as text, IPv6 as well; "" for no such client.
  std::u16string ConnectionAddress(int32_t Index);
  // While streaming: the numeric address listened on ("::" for every address) and the
  // port; false before the stream is open.
  bool ListenAddress(std::u16string& Address, uint32_t& Port);

 protected:
  void ClientEvent(bool Connected) override;

 private:
  std::mutex FEventCS;
  TStreamedAudioEvent FOnClientConnected, FOnClientDisconnected;
};

}  // namespace zelvo
