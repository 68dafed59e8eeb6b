// Showing a listed document: pages in the browser pane, text and pictures wrapped in a generated
// page, everything else handed to the desktop.
#include "app/FrmLawMain.h"
#include "app/Messages.h"
#include "app/Styled.h"
#include "library/ui/UiLawListView.h"
#include "storage/LawPaths.h"
#include "viewer/Pages.h"
#include "viewer/ViewerService.h"
#include "viewer/ui/UiPageScheme.h"

#include <QFileInfo>
#include <QUrl>
#include <QWebEngineView>

// The result is dropped here, since OpenLawFile has told the user itself when nothing could be
// shown.
void TFormLawMain::BtnOpenClick()
{
    OpenLawFile(LvwLaw->firstSelected());
}

void TFormLawMain::LvwLawDblClick()
{
    BtnOpenClick();
}

// Swaps the panels back as OpenLawFile left them; the page stays loaded behind the hidden panel.
void TFormLawMain::BtnBackClick()
{
    RzPanel4->show();
    RzPanel5->show();
    RzPanel7->hide();
}

bool TFormLawMain::IsViewerShown() const
{
    // isHidden() reports the panel's own state, so the answer holds even while the main window is
    // minimized or not yet on screen.
    return !RzPanel7->isHidden();
}

QString TFormLawMain::MakeTextPage(const QString &textFile, const QStringList *words)
{
    return Pages::MakeTextPage(textFile, words);
}

QString TFormLawMain::MakeImagePage(const QString &pictureFile)
{
    return Pages::MakeImagePage(pictureFile);
}

bool TFormLawMain::OpenLawFile(int row)
{
    if (row < 0 || row >= LvwLaw->count()) return false;
    // No words are passed, so a text file opened from the list has no red marks. A file outside
    // the shown folders comes back as Missing too.
    const Viewer::Target target = Viewer::Resolve(Documents().DocumentFile(LvwLaw->row(row).data.RowId));
    switch (target.show) {
    case Viewer::Target::Show::Missing:
        Msg::notice(Viewer::MissingFileText());
        return false;
    case Viewer::Target::Show::Desktop:
        if (!Msg::openWithDesktop(target.file)) {
            Msg::notice(Viewer::NoProgramText(target.file));
            return false;
        }
        return true;
    case Viewer::Target::Show::InPane:
        break;
    }
    // The panels change only for a document shown in the pane; the other outcomes returned above
    // and leave the list in view.
    WebBrowser1->setUrl(PageScheme::urlFor(target.file));
    RzPanel4->hide();
    RzPanel5->hide();
    RzPanel7->show();
    return true;
}
