#include "DesktopShell.h"

#include <QDesktopServices>

namespace zelvo {

void TQtDesktopShell::OpenUrl(const QUrl& url) { QDesktopServices::openUrl(url); }

}  // namespace zelvo
