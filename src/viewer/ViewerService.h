#pragma once
// What showing a document means for its kind: a page or a PDF is shown as it is, a text file or a
// picture through a generated page, every other kind by the desktop.
#include <QDir>
#include <QString>
#include <QStringList>

namespace Viewer {

struct Target {
    enum class Show { Missing, InPane, Desktop } show = Show::Missing;
    QString file; // the page to navigate (InPane) or the file to hand over (Desktop)
};

// The notice for a document whose file is gone.
inline QString MissingFileText()
{
    return QStringLiteral("未发现该文件，可能该文件已经被删除或者移走！");
}

// The folders whose files a browser pane may show: the library, the scratch folder of the hit
// view and the folder of the generated pages (always). Set at start and when the library moves.
void SetShownFolders(const QStringList &folders);
// Whether a pane may show the file at `path`: a file (no folder, so never a listing) that lies,
// links resolved, inside one of the shown folders.
bool MayShow(const QString &path);
// MayShow once the shown folders are set; true for every file before.
bool IsInsideShownFolders(const QString &path);
// The notice for a file that no program of the desktop would open.
inline QString NoProgramText(const QString &file)
{
    return QStringLiteral("无法打开文件“%1”：系统中没有能打开这类文件的程序。").arg(QDir::toNativeSeparators(file));
}

// Pictures shown in the pane through the picture page: the formats that the window layer can show
// (the browser engine's own and those its image readers read), as lower-case suffixes without the
// dot. Until the window layer tells, the browser engine's own formats.
void SetPictureFormats(const QStringList &suffixes);
QStringList PictureFormats();
// Whether a file with this extension (as LawPaths::upperExtension gives it) is such a picture.
bool IsPicture(const QString &upperExtension);
// The open dialog's pattern of the common picture kinds among them: "*.jpg;*.jpeg;*.bmp;*.tif;...".
QString PicturePatterns();

// Decides how `document` (a full path) is shown, writing the wrapper page when one is needed.
// `words`: the search words to mark in a text page (nullptr: none).
Target Resolve(const QString &document, const QStringList *words = nullptr);

} // namespace Viewer
