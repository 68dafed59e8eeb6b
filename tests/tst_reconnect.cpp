// A catalogue that could not be opened at the start: the commands that need it are not offered,
// and 重新连接 (or F5) opens it again without a restart.
#include "TestSupport.h"
#include "app/FrmLawMain.h"
#include "widgets/Styled.h"
#include "categories/CategoryService.h"
#include "categories/ui/CategoryTreePane.h"
#include "library/ui/DocumentListPane.h"
#include "library/ui/LibraryCheckCommand.h"
#include "location/ui/LocationCommand.h"
#include "search/ui/SearchCommands.h"
#include "storage/IniFile.h"
#include "storage/LawDatabase.h"

#include <QDir>
#include <QFile>
#include <QTreeWidget>
#include <QtTest>

using TestSupport::AppFixture;

namespace {

// The commands that need the catalogue, under their object names.
QList<TRzBitBtn *> catalogueCommands(TFormLawMain *w)
{
    return {w->Tree()->BtnAdd,        w->List()->BtnAddLaw,    w->List()->BtnImportLaw,
            w->List()->BtnModiLaw,    w->List()->BtnDelLaw,    w->Search()->RzBitBtn12,
            w->Search()->RzBitBtn11,  w->Location()->RzBitBtn3, w->Check()->BtnCheck};
}

} // namespace

class TestReconnect : public QObject {
    Q_OBJECT
private slots:
    void aMissingCatalogueIsOpenedAgainWithoutARestart();
};

void TestReconnect::aMissingCatalogueIsOpenedAgainWithoutARestart()
{
    AppFixture f;
    QDir().mkpath(f.lawDir());
    CategoryService(f.db(), f.lawDir()).Add(QStringLiteral("0"), QString(), QStringLiteral("通知公告"));
    const QString ini = f.appDir() + QStringLiteral("LawConfig.ini");
    const QString mdb = f.appDir() + QStringLiteral("Law.mdb");
    // The catalogue is out of reach: the server's socket folder holds no server, or the file is gone.
    auto breakCatalogue = [&] {
        if (TestSupport::onServer())
            IniFile::writeString(ini, QStringLiteral("Server"), QStringLiteral("Host"), QDir::tempPath() + QStringLiteral("/no-server-here"));
        else
            QVERIFY(QFile::rename(mdb, mdb + QStringLiteral(".away")));
    };
    auto mendCatalogue = [&] {
        if (TestSupport::onServer())
            IniFile::writeString(ini, QStringLiteral("Server"), QStringLiteral("Host"), f.server().host);
        else
            QVERIFY(QFile::rename(mdb + QStringLiteral(".away"), mdb));
    };
    breakCatalogue();

    TFormLawMain *w = f.start();
    QCOMPARE(f.seam.shown.size(), 1);
    QCOMPARE(f.seam.shown.first().icon, Msg::Icon::Error);
    if (TestSupport::onServer())
        QVERIFY2(f.seam.shown.first().text.contains("没有运行或无法到达"), qPrintable(f.seam.shown.first().text));
    else
        QVERIFY2(f.seam.shown.first().text.contains("Law.mdb"), qPrintable(f.seam.shown.first().text));
    QCOMPARE(w->Tree()->TreeLaw->topLevelItemCount(), 0);
    QVERIFY(!w->BtnReconnect->isHidden());
    QVERIFY(w->BtnReconnect->isEnabled());
    for (TRzBitBtn *b : catalogueCommands(w)) {
        QVERIFY2(!b->isEnabled(), qPrintable(b->objectName()));
        QVERIFY2(b->toolTip().contains(LawSql::missingCatalogueText()), qPrintable(b->objectName() + b->toolTip()));
    }
    QVERIFY(!w->Tree()->BtnModi->isEnabled());
    QVERIFY(!w->Tree()->BtnDel->isEnabled());

    // Tried again while it is still out of reach: told again, nothing offered.
    w->BtnReconnect->click();
    QCOMPARE(f.seam.shown.size(), 2);
    QCOMPARE(f.seam.shown.last().icon, Msg::Icon::Error);
    QVERIFY(!w->BtnReconnect->isHidden());
    for (TRzBitBtn *b : catalogueCommands(w)) QVERIFY2(!b->isEnabled(), qPrintable(b->objectName()));

    // F5, which reads the tree again, tries the catalogue again too: still out of reach, told so.
    w->show();
    w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w));
    QTest::keyClick(w->Tree()->TreeLaw, Qt::Key_F5);
    QCOMPARE(f.seam.shown.size(), 3);
    QCOMPARE(f.seam.shown.last().icon, Msg::Icon::Error);
    QVERIFY(!w->BtnReconnect->isHidden());

    // Back within reach: the tree and the commands come, the button goes (here by F5; the button
    // does the same).
    mendCatalogue();
    QTest::keyClick(w->Tree()->TreeLaw, Qt::Key_F5);
    QCOMPARE(f.seam.shown.size(), 3);
    QVERIFY(w->BtnReconnect->isHidden());
    QVERIFY(TestSupport::findNode(w, QStringLiteral("通知公告")));
    for (TRzBitBtn *b : catalogueCommands(w)) {
        QVERIFY2(b->isEnabled(), qPrintable(b->objectName()));
        QVERIFY2(!b->toolTip().contains(LawSql::missingCatalogueText()), qPrintable(b->objectName()));
    }
    QTreeWidgetItem *node = TestSupport::findNode(w, QStringLiteral("通知公告"));
    node->treeWidget()->setCurrentItem(node);
    QVERIFY(w->Tree()->BtnModi->isEnabled());
    QVERIFY(w->Tree()->BtnDel->isEnabled());

    // Another program's change reaches the window: the watcher listens on the new connection.
    AdoConnection other;
    f.openAnother(other);
    CategoryService(other, f.lawDir()).Add(QStringLiteral("0"), QString(), QStringLiteral("规章制度"));
    QTRY_VERIFY_WITH_TIMEOUT(TestSupport::findNode(w, QStringLiteral("规章制度")), 10000);
    QCOMPARE(f.seam.shown.size(), 3);
}

ZELVORA_GUI_TEST_MAIN_BOTH_ENGINES(TestReconnect)
#include "tst_reconnect.moc"
