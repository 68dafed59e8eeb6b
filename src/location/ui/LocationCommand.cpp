// Moving the library to another folder: the folder picker, the copy question, the copy with its
// progress display, and the switch.
#include "location/ui/LocationCommand.h"

#include "library/LibraryCheck.h"

#include "widgets/Busy.h"
#include "widgets/Messages.h"
#include "widgets/Styled.h"
#include "location/LocationService.h"
#include "location/ui/FrmDir.h"
#include "viewer/ViewerService.h"

#include <QCoreApplication>
#include <QLineEdit>

#include <memory>

TLocationCommand::TLocationCommand(SharedPlace place, QObject *parent) : QObject(parent), m_place(std::move(place))
{
    setObjectName(QStringLiteral("LocationCommand"));
    RzBitBtn3 = new TRzBitBtn(QStringLiteral("路径设置"), Artwork::icon(Artwork::Picture::Folder), true);
    RzBitBtn3->setObjectName(QStringLiteral("RzBitBtn3"));
    connect(RzBitBtn3, &QToolButton::clicked, this, [this] { Msg::guarded([this] { RzBitBtn3Click(); }); });
}

void TLocationCommand::RzBitBtn3Click()
{
    QWidget *window = RzBitBtn3->window();
    const LocationService location(m_place->lawDirPath, m_place->settingsFile());

    TFormDir dialog(window);
    dialog.setWindowTitle(QStringLiteral("设置法规文件存放路径"));
    dialog.InitialPath = m_place->lawDirPath + QLatin1Char('/');
    // A folder that cannot take the library is refused while the dialog is still open.
    dialog.CheckPath = [&location](const QString &path) { return location.ChoiceProblem(path); };
    if (Msg::runModal(&dialog) != QDialog::Accepted) return;
    const QString typed = dialog.Edit1->text();

    // Made when the copy starts, not before the copy question is answered.
    std::unique_ptr<QProgressDialog> progress;
    const auto showProgress = [window, &progress](const FolderOps::CopyProgressInfo &info) {
        if (!progress) {
            progress = std::make_unique<QProgressDialog>(QStringLiteral("正在复制文件…"), QStringLiteral("取消"), 0, 1000, window);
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
    if (m_place->lawDirPath != result.lawDirPath) LibraryRecovery::HoldLibrary(result.lawDirPath);
    m_place->lawDirPath = result.lawDirPath;
    Viewer::SetShownFolders({m_place->lawDirPath, m_place->appDir + QStringLiteral("Temp")});
    emit libraryMoved(result.lawDirPath);
    if (!result.notice.isEmpty()) Msg::notice(result.notice);
}
