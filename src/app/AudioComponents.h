#pragma once

namespace zelvo {

class TAuFileIn;
class TAuOutput;

// The audio components the window owns: one of each, created with the window with their
// fixed settings and reused file after file. A format joins the window here: its member,
// its fixed settings in the constructor, and (for an output) its progress handler in
// TForm1::WireOutputs.
struct TAudioComponents {
  TAudioComponents();
  ~TAudioComponents();
  TAudioComponents(const TAudioComponents&) = delete;
  TAudioComponents& operator=(const TAudioComponents&) = delete;
};

}  // namespace zelvo
