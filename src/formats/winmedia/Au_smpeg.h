#pragma once
// MP3 input: the runtime decodes MP3 as well.
#include "Au_WinMedia.h"

namespace zelvo {

// A TWMIn for MP3 files. The runtime's duration of an MP3 file can fall short of the
// decoded data, so the reported length is one third of a second longer; the data itself
// ends where the decoder ends.
class TMP3In : public TWMIn {
 public:
  explicit TMP3In(TComponent* AOwner = nullptr) : TWMIn(AOwner) {}
  ~TMP3In() override { CloseSource(); }

 protected:
  int64_t TailAllowance(uint32_t SampleRate) const override { return SampleRate / 3; }
};

}  // namespace zelvo
