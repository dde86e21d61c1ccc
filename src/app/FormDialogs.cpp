/*
 * Shows the window's modal dialogs and message boxes for real. Turns "description|patterns" pairs
 * into Qt name filters. Keeps the application title as a dynamic property on the application
 * object, so any code can read or set it without sharing a variable.
 */
#include "FormDialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>

namespace zelvo {

QStringList TQtFormDialogs::Execute(QFileDialog& dialog) {
  // Any result other than Accepted, such as closing the dialog, gives an empty list, the same as
  // cancelling.
  if (dialog.exec() != QDialog::Accepted) return {};
  return dialog.selectedFiles();
}

bool TQtFormDialogs::AskYesNo(QWidget* parent, const QString& title, const QString& text) {
  QMessageBox box(QMessageBox::Information, title, text, QMessageBox::Yes | QMessageBox::No, parent);
  return box.exec() == QMessageBox::Yes;
}

void TQtFormDialogs::ShowError(QWidget* parent, const QString& text) {
  QMessageBox box(QMessageBox::Critical, ApplicationTitle(), text, QMessageBox::Ok, parent);
  box.exec();
}

void TQtFormDialogs::ShowMessage(QWidget* parent, const QString& title, const QString& text) {
  QMessageBox box(QMessageBox::NoIcon, title, text, QMessageBox::Ok, parent);
  box.exec();
}

QStringList NameFiltersFromPairs(const QString& pairs) {
  const QStringList parts = pairs.split(u'|');
  QStringList filters;
  // Steps two parts at a time, so a trailing description without patterns is dropped: "A|*.mp3|B"
  // yields only "A (*.mp3 *.MP3)".
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    QStringList patterns;
    for (const QString& pattern : parts[i + 1].split(u';', Qt::SkipEmptyParts)) {
      patterns << pattern;
      // A pattern that is already all upper case is listed once, not twice.
      if (pattern.toUpper() != pattern) patterns << pattern.toUpper();
    }
    filters << parts[i] + QStringLiteral(" (") + patterns.join(u' ') + u')';
  }
  return filters;
}

namespace {
constexpr const char* kTitleProperty = "zelvoApplicationTitle";
}

QString ApplicationTitle() {
  // With no application object there is nowhere to keep the title, so reading returns an empty
  // string and setting does nothing.
  if (qApp == nullptr) return {};
  return qApp->property(kTitleProperty).toString();
}

void SetApplicationTitle(const QString& title) {
  if (qApp != nullptr) qApp->setProperty(kTitleProperty, title);
}

}  // namespace zelvo
