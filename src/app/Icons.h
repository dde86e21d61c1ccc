#pragma once
#include <QIcon>

namespace zelvo {

// The window's pictures, drawn by the program itself (one consistent flat style, nothing
// loaded from outside).

// The list's status icons, by image index.
// siWarning: converted, but only as far as the source could be decoded.
enum TStatusIcon { siWaiting = 0, siConverting = 1, siFinished = 2, siFailed = 3, siWarning = 4 };
QIcon StatusIcon(int index);
constexpr int StatusIconCount = 5;

enum class TCommandIcon {
  Add, Remove, Tools, Convert, Stop, Clear, Play, Pause, StopPlay, Folder, Properties, OpenInSystem,
  Speaker, Listen, DeleteFromDisk, AddFolder, About, Web,
};
QIcon CommandIcon(TCommandIcon icon);

// The program's own icon (window and desktop entry).
QIcon ApplicationIcon();

}  // namespace zelvo
