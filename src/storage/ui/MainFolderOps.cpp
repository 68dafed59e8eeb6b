// The folder operations as operations of the main window.
#include "app/FrmLawMain.h"
#include "app/Busy.h"
#include "storage/FolderOps.h"


bool TFormLawMain::DeleteFolderTree(const QString &folder, bool removeItself)
{
    return FolderOps::DeleteFolderTree(folder, removeItself);
}

bool TFormLawMain::RenameFolder(const QString &oldPath, const QString &newPath, QString *error)
{
    return FolderOps::RenameFolder(oldPath, newPath, error);
}

void TFormLawMain::CopyFolderTree(const QString &source, const QString &destination, bool whole)
{
    // A copy that takes longer than a moment shows its progress, owned by this window. It offers
    // no cancel: callers take the copy as made, and a half copy would pass for a whole one.
    QProgressDialog progress(QStringLiteral("正在复制文件…"), QString(), 0, 1000, this);
    progress.setObjectName(QStringLiteral("CopyProgress"));
    progress.setWindowModality(Qt::WindowModal);
    setUpProgress(progress, QStringLiteral("复制文件"), QString(), 500);
    FolderOps::CopyFolderTree(source, destination, whole, [&progress](qint64 done, qint64 total) {
        const int value = perMille(done, total);
        if (value != progress.value()) progress.setValue(value); // lets the dialog appear and paint
        return true;
    });
    progress.close();
}
