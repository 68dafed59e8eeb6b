#pragma once
// Showing a search hit with its search words marked. A page is never marked in place: the page and
// its companion folder are copied into the scratch folder and the copies are marked. Text files
// and pictures go through the viewer's generated pages; other kinds go to the desktop.
#include "viewer/ViewerService.h"

#include <QString>
#include <QStringList>

namespace HitView {

// The marked copy's name inside the scratch folder.
inline constexpr const char *kMarkedPageName = "TempFile.Html";

// The scratch folder of the application folder `appDir`.
QString TempFolder(const QString &appDir);

// How the hit `document` (a full path) is shown. A page with a non-empty word list becomes the
// marked copy in the scratch folder; otherwise as the viewer shows it, text pages marked with the
// words. Throws ZError when a file cannot be read or written.
Viewer::Target Resolve(const QString &appDir, const QString &document, const QStringList *words);

// Empties the scratch folder, writes the marked page there as "TempFile.Html" beside a copy of the
// page's companion folder whose pages are marked too, and returns the marked page's path.
QString PrepareHitCopy(const QString &appDir, const QString &document, const QStringList &words);

// Marks every page (".HTM", ".HTML") directly inside `folder`; sub-folders are not entered.
// Symbolic links are left alone, so marking never writes outside the folder.
void HighlightFolder(const QString &folder, const QStringList &words);

// Marks one file and writes it back over itself: a page in its text only (Pages::MarkPage), any
// other file line by line, its lines ended by CR LF. words == nullptr: nothing is marked. Meant for the scratch copies: the write is checked but not waited for on
// the disk.
void HighlightFile(const QString &file, const QStringList *words);

} // namespace HitView
