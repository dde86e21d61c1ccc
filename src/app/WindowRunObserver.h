#pragma once
#include <QString>

#include "RunObserver.h"

namespace zelvo {

class TForm1;

// Shows what the conversion run reports on the window: the two states, the entries' status
// icons (with a failed file's reason as its tooltip), the status group's caption, the window
// caption, the application title, the current file's name, both gauges, and the request to
// open the output folder. While a run lasts, the window's title carries its progress
// ("[42%] Zelvo Audio Converter - [song.wav]"), and the entry being converted is kept in sight.
class TWindowRunObserver : public TRunObserver {
 public:
  explicit TWindowRunObserver(TForm1& Form) : FForm(Form) {}

  void ConvertingStateChanged(bool Converting) override;
  void EntryStatusChanged(size_t Index, TEntryStatus Status, const std::string& Error) override;
  void StatusCaptionChanged(const std::string& Text) override;
  void WindowCaptionChanged(const std::string& Text) override;
  void ApplicationTitleChanged(const std::string& Text) override;
  void PanelTextChanged(const std::string& Text) override;
  void FileGaugeChanged(int Value) override;
  void OverallGaugeChanged(int Value, int Maximum) override;
  void OpenFolderRequested(const std::string& Folder) override;

 private:
  void ShowTitle();
  // The run's Russian status text in the window's language.
  static QString TranslatedStatus(const QString& Caption);

  TForm1& FForm;
  QString FWindowCaption;  // the run's caption, without the progress
};

}  // namespace zelvo
