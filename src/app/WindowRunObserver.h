#pragma once
#include <QString>

#include "RunObserver.h"

namespace zelvo {

class TForm1;

// Shows what the conversion run reports on the window, in the window's words and language:
// the two states, the entries' status icons (with a failed file's reason as its tooltip), the
// status group's caption at the end of a run, the window caption and the current file's name,
// the application title with the share done, both gauges, and the request to open the output
// folder. While a run lasts, the window's title carries its progress
// ("[42%] Zelvo Audio Converter - [song.wav]"), and the entry being converted is kept in sight
// unless the user has scrolled away from it.
class TWindowRunObserver : public TRunObserver {
 public:
  explicit TWindowRunObserver(TForm1& Form) : FForm(Form) {}

  void ConvertingStateChanged(bool Converting) override;
  void EntryStatusChanged(size_t Index, TEntryStatus Status, const std::string& Error) override;
  void CurrentFileChanged(const std::string& FileName) override;
  void OverallPercentChanged(int Percent) override;
  void RunStateChanged(TRunState State, size_t Failed) override;
  void FileGaugeChanged(int Value) override;
  void OverallGaugeChanged(int Value, int Maximum) override;
  void OpenFolderRequested(const std::string& Folder) override;
  void FileFinished(const TFileResult& Result) override;

 private:
  void ShowTitle();
  // Whether some of the entry's row shows in the list.
  bool RowInSight(int Row) const;

  TForm1& FForm;
  QString FWindowCaption;  // the caption, without the progress
  QString FCurrentFile;
  int FConvertingRow = -1;  // the entry converting now; -1 before a run's first
};

}  // namespace zelvo
