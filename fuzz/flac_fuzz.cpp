// Feeds arbitrary bytes to the FLAC reader as a whole file: libFLAC reads them through the
// reader's callbacks, the metadata callback takes the stream info and the Vorbis comments,
// and every decoded frame is interleaved. The reader probes the file, reads it all with an
// odd request size, then seeks to a place the input chooses and reads on.
#include <cstddef>
#include <cstdint>
#include <exception>

#include "Au_Classes.h"
#include "Au_FLAC.h"

namespace {

using namespace zelvo;

void Drain(TAuInput& in, uint32_t request) {
  for (int guard = 0; guard < 100000; ++guard) {
    uint8_t* p = nullptr;
    uint32_t n = request;
    in.GetData(p, n);
    if (n == 0) break;
    volatile uint8_t sink = p[0] ^ p[n - 1];  // touch both ends of what is handed out
    (void)sink;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TMemoryStream file;
  file.Write(data, static_cast<int64_t>(size));
  file.Seek(0, TSeekOrigin::soBeginning);
  TFLACIn in;
  in.SetStream(&file);
  in.SetCheckMD5Signature((size & 1) != 0);
  try {
    if (!in.Valid()) return 0;
    const TVorbisTags& comments = in.VorbisComments();
    volatile size_t sink = comments.Title().size() + in.CommonTags().Year().size();
    (void)sink;
    const int64_t total = in.TotalSamples();
    in.Init();
    try {
      Drain(in, 4097);
      // A seek somewhere in the stream, chosen by the input's last bytes.
      if (total > 0 && size >= 2) {
        const int64_t target = ((int64_t{data[size - 1]} << 8) | data[size - 2]) % (total + 1);
        in.Seek(target);
        Drain(in, 1001);
      }
    } catch (const std::exception&) {
      // Damaged data ends the read with an error; closing must still work.
    }
    in.Flush();
  } catch (const std::exception&) {
  }
  volatile bool verdict = in.IsMD5SignatureValid();
  (void)verdict;
  return 0;
}
