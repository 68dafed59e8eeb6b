#include "viewer/ViewerService.h"

#include "storage/LawPaths.h"
#include "viewer/Pages.h"

#include <QFileInfo>

namespace Viewer {

Target Resolve(const QString &document, const QStringList *words)
{
    Target t;
    if (document.isEmpty() || !QFileInfo(document).isFile()) return t;
    const QString ext = LawPaths::upperExtension(document);
    if (ext == QLatin1String(".HTML") || ext == QLatin1String(".HTM")) {
        t.show = Target::Show::InPane;
        t.file = document;
    } else if (ext == QLatin1String(".TXT") || ext == QLatin1String(".INI")) {
        t.show = Target::Show::InPane;
        t.file = Pages::MakeTextPage(document, words);
    } else if (ext == QLatin1String(".JPG") || ext == QLatin1String(".JPEG") || ext == QLatin1String(".BMP") ||
               ext == QLatin1String(".GIF")) {
        t.show = Target::Show::InPane;
        t.file = Pages::MakeImagePage(document);
    } else if (ext == QLatin1String(".PDF")) {
        // The pane's own PDF viewer shows it; it needs no script of the document.
        t.show = Target::Show::InPane;
        t.file = document;
    } else {
        t.show = Target::Show::Desktop;
        t.file = document;
    }
    return t;
}

} // namespace Viewer
