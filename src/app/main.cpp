#include "app/FrmLawMain.h"
#include "app/Messages.h"
#include "app/Startup.h"
#include "categories/ui/frmType.h"
#include "search/ContentIndex.h"

#include <QApplication>

int main(int argc, char **argv)
{
    Startup::beforeApplication();
    QApplication app(argc, argv);
    Msg::setApplicationTitle(QString());
    Startup::afterApplication(app);
    FullText::ContentIndex::SetEnabled(true);

    FormLawMain = new TFormLawMain;
    FormType = new TFormType;
    FormLawMain->showMaximized();
    const int rc = app.exec();
    delete FormType;
    delete FormLawMain;
    FullText::ContentIndex::ShutdownAll();
    return rc;
}
