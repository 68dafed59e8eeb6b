#include "app/FrmLawMain.h"
#include "app/Messages.h"
#include "app/Startup.h"

#include <QApplication>

int main(int argc, char **argv)
{
    Startup::beforeApplication();
    QApplication app(argc, argv);
    Msg::setApplicationTitle(QString());
    Startup::afterApplication(app);

    FormLawMain = new TFormLawMain;
    FormLawMain->showMaximized();
    const int rc = app.exec();
    delete FormLawMain;
    return rc;
}
