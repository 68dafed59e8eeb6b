// Moving the library to another folder: the folder picker, the copy question, the copy with its
// progress display, and the switch.
#include "app/FrmLawMain.h"
#include "viewer/ViewerService.h"
#include "app/Busy.h"
#include "app/Messages.h"
#include "location/LocationService.h"
#include "location/ui/FrmDir.h"

#include <QCoreApplication>
#include <QLineEdit>

#include <memory>

void TFormLawMain::RzBitBtn3Click()
{
    const LocationService location(LawDirPath, SettingsFile());

    TFormDir dialog(this);
    dialog.setWindowTitle(QStringLiteral("设置法规文件存放路径"));
    dialog.InitialPath = LawDirPath + QLatin1Char('/');
    // A folder that cannot take the library is refused while the dialog is still open.
    dialog.CheckPath = [&location](const QString &path) { return location.ChoiceProblem(path); };
    if (Msg::runModal(&dialog) != QDialog::Accepted) return;
    const QString typed = dialog.Edit1->text();

    // Made when the copy starts, not before the copy question is answered.
    std::unique_ptr<QProgressDialog> progress;
    const auto showProgress = [this, &progress](const FolderOps::CopyProgressInfo &info) {
        if (!progress) {
            progress = std::make_unique<QProgressDialog>(QStringLiteral("正在复制文件…"), QStringLiteral("取消"), 0, 1000, this);
            progress->setObjectName(QStringLiteral("LibraryCopyProgress"));
            progress->setWindowModality(Qt::WindowModal);
            progress->setMinimumWidth(420);
            setUpProgress(*progress, QStringLiteral("复制法规文件"), QStringLiteral("取消"), 500);
        }
        progress->setLabelText(LocationService::ProgressText(info));
        const int value = perMille(info.bytesDone, info.bytesTotal);
        if (value != progress->value()) progress->setValue(value);
        // The cancel button must answer while the copy runs. Until the display is up (and blocks
        // this window) no input is taken: no other command may start in the middle of the copy.
        if (progress->isVisible())
            QCoreApplication::processEvents();
        else
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        return !progress->wasCanceled();
    };

    const LocationService::MoveResult result =
        location.Move(typed, [](const QString &question) { return Msg::question(question); }, showProgress);
    if (progress) progress->close();

    // The tree and the list show the database, which a move leaves alone; the next document
    // opened, added, moved or deleted is found in the new folder.
    LawDirPath = result.lawDirPath;
    Viewer::SetShownFolders({LawDirPath, AppDir + QStringLiteral("Temp")});
    if (!result.notice.isEmpty()) Msg::notice(result.notice);
}
