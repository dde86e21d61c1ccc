#pragma once
#include <QString>
#include <QStringList>

class QFileDialog;
class QWidget;

namespace zelvo {

// The modal steps of the window: running its file and folder dialogs and its message boxes.
// The window configures each dialog itself; only showing it goes through here, so tests can
// answer in place of a user.
class IFormDialogs {
 public:
  virtual ~IFormDialogs() = default;
  // Shows the configured dialog; returns the chosen paths, empty when it was cancelled.
  virtual QStringList Execute(QFileDialog& dialog) = 0;
  // A question with the information icon and the buttons Yes and No; true for Yes.
  virtual bool AskYesNo(QWidget* parent, const QString& title, const QString& text) = 0;
  // The message of an error that escaped a handler (title: the application title).
  virtual void ShowError(QWidget* parent, const QString& text) = 0;
  // A plain message with an OK button.
  virtual void ShowMessage(QWidget* parent, const QString& title, const QString& text) = 0;
};

// The real dialogs and message boxes.
class TQtFormDialogs : public IFormDialogs {
 public:
  QStringList Execute(QFileDialog& dialog) override;
  bool AskYesNo(QWidget* parent, const QString& title, const QString& text) override;
  void ShowError(QWidget* parent, const QString& text) override;
  void ShowMessage(QWidget* parent, const QString& title, const QString& text) override;
};

// Qt's name filters from a filter of "description|patterns|description|patterns" pairs,
// patterns separated by ";". Each pattern is offered in upper case too, since Linux file
// names are case-sensitive and "SONG.MP3" is as much an MP3 as "song.mp3".
QStringList NameFiltersFromPairs(const QString& pairs);

// The text of the program's taskbar entry (the progress of a run shows there).
QString ApplicationTitle();
void SetApplicationTitle(const QString& title);

}  // namespace zelvo
