// The office played through: three clerks' programs, each a process of its own with its real main
// window offscreen, on one catalogue (the server's; on the file engine one Law.mdb) and one library
// folder. What one clerk adds, bulk-imports, edits and deletes through the window reaches the other
// two windows by itself, an import and another clerk's edit run at once, and the catalogue, the
// folder, each program's library check and the change record end consistent.
#include "TestSupport.h"

#include "app/FrmLawMain.h"
#include "app/Startup.h"
#include "categories/ui/CategoryTreePane.h"
#include "library/ChangeLog.h"
#include "library/ui/DocumentListPane.h"
#include "library/LibraryCheck.h"
#include "library/ui/FrmImport.h"
#include "library/ui/FrmLawFile.h"
#include "library/ui/LibraryCheckCommand.h"
#include "library/ui/UiLawListView.h"
#include "storage/IniFile.h"
#include "widgets/Messages.h"
#include "widgets/Styled.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSocketNotifier>
#include <QTreeWidget>
#include <QtTest>

#include <cstdio>
#include <iostream>
#include <string>

using TestSupport::AppFixture;

namespace {

// ---- A clerk: a child process that runs the window and does what its stdin says ----------------
// Each line is a command with tab-separated arguments; each answer is one line "@@ OK …" or
// "@@ ERR …" on stdout (other output of the program is not mistaken for one).

void answer(const QString &text)
{
    std::printf("@@ %s\n", text.toUtf8().constData());
    std::fflush(stdout);
}

int rowOf(TLawListView *list, const QString &caption)
{
    for (int r = 0; r < list->count(); ++r)
        if (list->row(r).caption == caption) return r;
    return -1;
}

int clerkMain(int argc, char **argv)
{
    TestSupport::isolate();
    Startup::beforeApplication();
    QApplication app(argc, argv);
    Startup::afterApplication(app);
    Msg::Seam seam;
    Msg::installSeam(&seam);
    TFormLawMain w(qEnvironmentVariable("ZELVORA_OFFICE_CLERK") + QStringLiteral("/zelvora"));
    w.show();
    if (!seam.shown.isEmpty()) answer(QStringLiteral("ERR ") + seam.shown.first().text);
    else answer(QStringLiteral("OK ready"));

    const auto run = [&](const QStringList &c) -> QString {
        const int before = int(seam.shown.size());
        // What the clerk was told besides the questions answered.
        const auto told = [&]() -> QString {
            for (int i = before; i < seam.shown.size(); ++i)
                if (seam.shown[i].buttons == Msg::Buttons::Ok) return QStringLiteral("ERR ") + seam.shown[i].text;
            return QStringLiteral("OK");
        };
        TLawListView *list = w.List()->LvwLaw;
        const QString cmd = c.value(0);
        if (cmd == QLatin1String("choose")) {
            QTreeWidgetItem *node = TestSupport::findNode(&w, c.value(1));
            if (!node) return QStringLiteral("ERR no such category");
            w.Tree()->TreeLaw->setCurrentItem(node);
            return told();
        }
        if (cmd == QLatin1String("show")) {
            // What the window's list shows now, as the clerk sees it.
            QStringList rows;
            for (int r = 0; r < list->count(); ++r) rows << list->row(r).caption + QLatin1Char('=') + list->row(r).unit;
            return QStringLiteral("OK ") + rows.join(QLatin1Char(';'));
        }
        if (cmd == QLatin1String("add")) {
            Msg::setModalHook([&](QDialog *d) {
                auto *f = qobject_cast<TFormLawFile *>(d);
                if (!f) return int(QDialog::Rejected);
                f->EdtLawFileName->setText(c.value(1));
                f->CmbUnit->setEditText(c.value(2));
                return int(QDialog::Accepted);
            });
            w.List()->BtnAddLaw->click();
            Msg::setModalHook({});
            return told();
        }
        if (cmd == QLatin1String("edit") || cmd == QLatin1String("delete")) {
            const int r = rowOf(list, c.value(1));
            if (r < 0) return QStringLiteral("ERR not listed");
            list->selectOnly(r);
            if (cmd == QLatin1String("delete")) {
                seam.answers << true; // 确定 to the question
                w.List()->BtnDelLawClick();
                return told();
            }
            Msg::setModalHook([&](QDialog *d) {
                auto *f = qobject_cast<TFormLawFile *>(d);
                if (!f) return int(QDialog::Rejected);
                f->CmbUnit->setEditText(c.value(2));
                f->RzBitBtn2Click();
                return f->result();
            });
            w.List()->BtnModiLawClick();
            Msg::setModalHook({});
            return told();
        }
        if (cmd == QLatin1String("has")) {
            // Whether the window's tree shows the category (read in by itself after another's change).
            return TestSupport::findNode(&w, c.value(1)) ? QStringLiteral("OK") : QStringLiteral("ERR not in the tree");
        }
        if (cmd == QLatin1String("import")) {
            // 批量导入 of a folder into the chosen category, started as the review shows it.
            QString report;
            Msg::setModalHook([&](QDialog *d) {
                if (auto *r = qobject_cast<TFormImportReport *>(d)) {
                    report = r->MemReport->toPlainText().simplified();
                    return int(QDialog::Accepted);
                }
                auto *f = qobject_cast<TFormImport *>(d);
                if (!f) return int(QDialog::Rejected);
                f->AddPaths({c.value(1)});
                f->BtnStart->click();
                return f->result();
            });
            w.List()->BtnImportLaw->click();
            Msg::setModalHook({});
            const QString t = told();
            return t == QLatin1String("OK") ? QStringLiteral("OK ") + report : t;
        }
        if (cmd == QLatin1String("check")) {
            // 检查资料库: what it says.
            w.Check()->BtnCheck->click();
            QStringList said;
            for (int i = before; i < seam.shown.size(); ++i) said << seam.shown[i].text;
            return QStringLiteral("OK ") + said.join(QLatin1Char(' ')).simplified();
        }
        if (cmd == QLatin1String("quit")) {
            QTimer::singleShot(0, &app, &QCoreApplication::quit);
            return QStringLiteral("OK");
        }
        return QStringLiteral("ERR unknown command");
    };

    // Commands come one line at a time; the window keeps working (hearing the others) meanwhile.
    QSocketNotifier input(0, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        std::string line;
        if (!std::getline(std::cin, line)) {
            input.setEnabled(false);
            QCoreApplication::quit();
            return;
        }
        answer(run(QString::fromStdString(line).split(QLatin1Char('\t'))));
    });
    return app.exec();
}

// ---- The test's side ----------------------------------------------------------------------------

class Clerk {
public:
    Clerk(const QString &appDir, const QString &root)
    {
        QDir().mkpath(root);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ZELVORA_OFFICE_CLERK"), appDir);
        // Folders of its own (settings, cache, the content index for a server catalogue).
        env.insert(QStringLiteral("ZELVORA_TEST_ROOT"), root);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        m_p.setProcessEnvironment(env);
        m_p.setProcessChannelMode(QProcess::SeparateChannels);
        m_p.start(QCoreApplication::applicationFilePath(), {});
    }
    ~Clerk()
    {
        if (m_p.state() != QProcess::NotRunning) {
            m_p.write("quit\n");
            if (!m_p.waitForFinished(20000)) m_p.kill();
            m_p.waitForFinished(5000);
        }
    }
    // The next answer line ("OK …" / "ERR …"), or "" when none came in time.
    QString next(int timeoutMs = 120000)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < timeoutMs) {
            while (m_p.canReadLine()) {
                const QString line = QString::fromUtf8(m_p.readLine()).trimmed();
                if (line.startsWith(QLatin1String("@@ "))) return line.mid(3);
            }
            if (m_p.state() == QProcess::NotRunning) return QString();
            m_p.waitForReadyRead(200);
        }
        return QString();
    }
    void send(const QStringList &command) { m_p.write(command.join(QLatin1Char('\t')).toUtf8() + '\n'); }
    QString ask(const QStringList &command)
    {
        send(command);
        return next();
    }
    QString errors() { return QString::fromUtf8(m_p.readAllStandardError()).right(2000); }

private:
    QProcess m_p;
};

// Waits until the clerk's list holds the row `entry` ("name=unit"), or, with `present` false, no
// row of that name (by itself: nobody clicks anything).
bool listsWithin(Clerk &c, const QString &entry, bool present, int timeoutMs, QString *last)
{
    const QString name = entry.section(QLatin1Char('='), 0, 0);
    QElapsedTimer t;
    t.start();
    do {
        *last = c.ask({QStringLiteral("show")});
        const QStringList rows = last->mid(3).split(QLatin1Char(';'), Qt::SkipEmptyParts);
        bool named = false;
        for (const QString &r : rows) named |= r.section(QLatin1Char('='), 0, 0) == name;
        if (last->startsWith(QLatin1String("OK")) && (present ? rows.contains(entry) : !named)) return true;
        QTest::qWait(200);
    } while (t.elapsed() < timeoutMs);
    return false;
}

bool treeHasWithin(Clerk &c, const QString &category, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    do {
        if (c.ask({QStringLiteral("has"), category}) == QLatin1String("OK")) return true;
        QTest::qWait(200);
    } while (t.elapsed() < timeoutMs);
    return false;
}

} // namespace

class TestOfficeRun : public QObject {
    Q_OBJECT

private slots:
    void threeClerksSeeEachOthersChanges();
};

void TestOfficeRun::threeClerksSeeEachOthersChanges()
{
    AppFixture f;
    f.addType(0, QStringLiteral("通知公告"), QStringLiteral("01"));
    QDir().mkpath(f.lawDir() + QStringLiteral("/通知公告"));
    QTemporaryDir place;
    // Each clerk has an application folder of their own naming the server and the shared library
    // folder; on the file engine the three share one folder with its Law.mdb.
    QStringList appDirs;
    for (int i = 0; i < 3; ++i) {
        if (!TestSupport::onServer()) {
            appDirs << f.appDir();
            continue;
        }
        const QString dir = place.path() + QStringLiteral("/clerk%1").arg(i);
        QDir().mkpath(dir);
        QVERIFY(QFile::copy(f.appDir() + QStringLiteral("Law.mdb"), dir + QStringLiteral("/Law.mdb"))); // unused with [Server]
        QVERIFY(QFile::copy(f.appDir() + QStringLiteral("LawConfig.ini"), dir + QStringLiteral("/LawConfig.ini")));
        IniFile::writeString(dir + QStringLiteral("/LawConfig.ini"), QStringLiteral("Config"), QStringLiteral("LawDir"), f.lawDir());
        appDirs << dir;
    }
    std::vector<std::unique_ptr<Clerk>> clerks;
    for (int i = 0; i < 3; ++i)
        clerks.push_back(std::make_unique<Clerk>(appDirs[i], place.path() + QStringLiteral("/root%1").arg(i)));
    for (auto &c : clerks) {
        const QString ready = c->next();
        QVERIFY2(ready == QLatin1String("OK ready"), qPrintable(ready + c->errors()));
        QCOMPARE(c->ask({QStringLiteral("choose"), QStringLiteral("通知公告")}), QStringLiteral("OK"));
    }
    Clerk &a = *clerks[0], &b = *clerks[1], &c = *clerks[2];
    QTemporaryDir outside;
    const QString source = outside.path() + QStringLiteral("/关于做好安全生产工作的通知.txt");
    TestSupport::writeFile(source, "各单位：\n    为切实做好安全生产工作，现将有关事项通知如下。");
    const QString name = QStringLiteral("关于做好安全生产工作的通知.txt");
    QString last;

    // A adds: B and C see it with its issuing unit.
    QCOMPARE(a.ask({QStringLiteral("add"), source, QStringLiteral("市应急管理局")}), QStringLiteral("OK"));
    QVERIFY(QFileInfo::exists(f.lawDir() + QStringLiteral("/通知公告/") + name));
    for (Clerk *o : {&b, &c}) QVERIFY2(listsWithin(*o, name + QStringLiteral("=市应急管理局"), true, 15000, &last), qPrintable(last));

    // A bulk-imports a folder with a sub-folder while B edits the document's details, at once.
    const QString in = outside.path() + QStringLiteral("/来文");
    TestSupport::writeFile(in + QStringLiteral("/关于印发安全生产检查办法的通知.txt"),
                           "市应急管理局文件\n\n市应急〔2024〕12号\n\n关于印发安全生产检查办法的通知\n\n各区县应急管理局：\n"
                           "    现将《安全生产检查办法》印发给你们，请认真贯彻执行。\n\n市应急管理局\n2024年3月1日\n");
    TestSupport::writeFile(in + QStringLiteral("/2024年/会议纪要.txt"),
                           "市人民政府办公室\n会议纪要\n\n    2024年5月8日，市政府召开安全生产工作会议。\n");
    TestSupport::writeFile(in + QStringLiteral("/2024年/关于开展消防安全检查的通知.txt"),
                           "市消防救援支队\n\n关于开展消防安全检查的通知\n\n各单位：\n    为做好冬季消防安全工作……\n\n2024年11月20日\n");
    a.send({QStringLiteral("import"), in});
    b.send({QStringLiteral("edit"), name, QStringLiteral("市人民政府办公室")});
    const QString imported = a.next(), edited = b.next();
    QVERIFY2(imported.startsWith(QLatin1String("OK")) && imported.contains(QStringLiteral("增加 3 个文件")), qPrintable(imported));
    QCOMPARE(edited, QStringLiteral("OK"));
    // Everyone sees the edit, and the category the import made of the sub-folder.
    for (Clerk *o : {&a, &c}) QVERIFY2(listsWithin(*o, name + QStringLiteral("=市人民政府办公室"), true, 15000, &last), qPrintable(last));
    for (Clerk *o : {&b, &c}) QVERIFY(treeHasWithin(*o, QStringLiteral("2024年"), 15000));
    for (const char *file : {"/通知公告/关于印发安全生产检查办法的通知.txt", "/通知公告/2024年/会议纪要.txt",
                             "/通知公告/2024年/关于开展消防安全检查的通知.txt"})
        QVERIFY2(QFileInfo::exists(f.lawDir() + QString::fromUtf8(file)), file);

    // C deletes the added document: the row and the file are gone from A's and B's lists.
    QCOMPARE(c.ask({QStringLiteral("delete"), name}), QStringLiteral("OK"));
    QVERIFY(!QFileInfo::exists(f.lawDir() + QStringLiteral("/通知公告/") + name));
    for (Clerk *o : {&a, &b}) QVERIFY2(listsWithin(*o, name, false, 15000, &last), qPrintable(last));

    // Each program's library check finds the rows and the files agree.
    for (auto &clerk : clerks) {
        const QString said = clerk->ask({QStringLiteral("check")});
        QVERIFY2(said.contains(LibraryCheck::CleanText()), qPrintable(said));
    }

    clerks.clear(); // the programs end
    // Every imported row is in the catalogue with the details the import read.
    QCOMPARE(f.rows(QStringLiteral("select count(*) from LawInfo")).value(0).value(0), QStringLiteral("3"));
    QCOMPARE(f.rows(QStringLiteral("select CallCode from LawInfo where FileName = ?"), {QStringLiteral("关于印发安全生产检查办法的通知.txt")}),
             (QList<QStringList>{{QStringLiteral("市应急〔2024〕12号")}}));
    // The record holds each change with who made it: the addition, the three imported, the edit
    // and the deletion of the first document.
    QStringList kinds;
    for (const ChangeLog::Entry &e : ChangeLog(f.db()).List({})) {
        if (e.kind.startsWith(QLatin1String("document"))) kinds.prepend(e.kind);
        QVERIFY(!e.login.isEmpty() && e.login != ChangeLog::UnknownLoginText());
    }
    QCOMPARE(kinds.count(QStringLiteral("document-added")), 4);
    QCOMPARE(kinds.count(QStringLiteral("document-edited")), 1);
    QCOMPARE(kinds.last(), QStringLiteral("document-deleted"));
}

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsSet("ZELVORA_OFFICE_CLERK")) return clerkMain(argc, argv);
    TestOfficeRun tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return TestSupport::runGuiTestsOnBothEngines(&tc, argc, argv);
}

#include "tst_officerun.moc"
