// Showing a listed document: pages in the browser pane, text and pictures wrapped in a generated
// page, everything else handed to the desktop.
#include "app/FrmLawMain.h"
#include "app/Messages.h"
#include "app/Styled.h"
#include "library/ui/UiLawListView.h"
#include "storage/LawPaths.h"
#include "viewer/Pages.h"
#include "viewer/ui/UiPageScheme.h"

#include <QFileInfo>
#include <QUrl>
#include <QWebEngineView>

void TFormLawMain::BtnOpenClick()
{
    OpenLawFile(LvwLaw->firstSelected());
}

void TFormLawMain::LvwLawDblClick()
{
    BtnOpenClick();
}

void TFormLawMain::BtnBackClick()
{
    RzPanel4->show();
    RzPanel5->show();
    RzPanel7->hide();
}

bool TFormLawMain::IsViewerShown() const
{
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
    QString path, fileName;
    LawSql::selectDocument(ADOQuery2, LvwLaw->row(row).data.RowId.toLongLong());
    if (!ADOQuery2.eof()) {
        path = ADOQuery2.fieldAsString(QStringLiteral("Path"));
        fileName = ADOQuery2.fieldAsString(QStringLiteral("FileName"));
    }
    ADOQuery2.close();
    const QString document = LawPaths::documentPath(LawDirPath, path, fileName);
    const QFileInfo fi(document);
    if (fileName.isEmpty() || !fi.isFile()) {
        Msg::notice(QStringLiteral("未发现该文件，可能该文件已经被删除或者移走！"));
        return false;
    }

    const QString ext = LawPaths::upperExtension(fileName);
    QString target;
    if (ext == QLatin1String(".HTML") || ext == QLatin1String(".HTM")) {
        target = document;
    } else if (ext == QLatin1String(".TXT") || ext == QLatin1String(".INI")) {
        target = MakeTextPage(document);
    } else if (ext == QLatin1String(".JPG") || ext == QLatin1String(".JPEG") || ext == QLatin1String(".BMP") ||
               ext == QLatin1String(".GIF")) {
        target = MakeImagePage(document);
    } else {
        Msg::openWithDesktop(document);
        return true;
    }
    WebBrowser1->setUrl(PageScheme::urlFor(target));
    RzPanel4->hide();
    RzPanel5->hide();
    RzPanel7->show();
    return true;
}
