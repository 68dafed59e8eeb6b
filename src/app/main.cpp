#include "app/FrmLawMain.h"
#include "widgets/Messages.h"
#include "app/Startup.h"
#include "search/ContentIndex.h"

#include <QApplication>
#include <QGuiApplication>

int main(int argc, char **argv)
{
    Startup::beforeApplication();
    QApplication app(argc, argv);
    Msg::setApplicationTitle(QString());
    // The desktop entry that belongs to the windows (its icon and name on the panel).
    QGuiApplication::setDesktopFileName(QStringLiteral("zelvora"));
    Startup::afterApplication(app);
    Startup::quitOnTermination(app);
    FullText::ContentIndex::SetEnabled(true);

    FormLawMain = new TFormLawMain;
    FormLawMain->showMaximized();
    const int rc = app.exec();
    delete FormLawMain;
    FullText::ContentIndex::ShutdownAll();
    return rc;
}
