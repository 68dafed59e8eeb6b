// Start-up of the main window: folders, settings, the database, the title, the layout.
#include "TestSupport.h"
#include "app/FrmLawMain.h"
#include "library/ui/LibraryCheckCommand.h"
#include "categories/ui/CategoryTreePane.h"
#include "library/ui/DocumentListPane.h"
#include "location/ui/LocationCommand.h"
#include "search/ui/SearchCommands.h"
#include "viewer/ui/ViewerPane.h"
#include "widgets/Styled.h"
#include "library/LibraryCheck.h"
#include "library/ui/UiLawListView.h"
#include "storage/LawDatabase.h"
#include "storage/AppFolder.h"
#include "storage/IniFile.h"

#include <QAccessible>
#include <QDialogButtonBox>
#include <QDropEvent>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QHeaderView>
#include <QMimeData>
#include <QWebEngineView>
#include <QtTest>

#include <csignal>

using TestSupport::AppFixture;

// Runs the main window's start-up on throw-away folders and compares the outcome: the message
// boxes caught by a Msg::Seam, the state of the widgets and the files left on disk. Most cases use
// AppFixture, put files in place first and then call start(), because the window reads folders,
// settings and database while it is being built. Cases that need another program path install a
// seam of their own and keep the window in an inner block, so that it is gone before the seam is
// removed. One case starts the real executable instead and watches it from outside. A slot ending
// in _data supplies the rows for the slot of the same name.
class TestStartup : public QObject {
    Q_OBJECT
private slots:
    // Sets up both kinds of mismatch: gone.txt has a row but no file, loose.txt has a file but no
    // row. The marker with a dead pid must lie there before start(), since that is what makes the
    // start check the library.
    void afterAnUncleanEndTheLibraryIsChecked()
    {
        AppFixture f;
        const qint64 a = f.addType(0, "A", "01");
        f.addDoc(a, "gone.txt", "A", "01");
        TestSupport::writeFile(f.lawDir() + "/A/loose.txt", "left by a kill");
        // The last run did not end: its pid is one no live process can have (pids stay below pid_max).
        const QByteArray deadPid = TestSupport::readFile("/proc/sys/kernel/pid_max").trimmed();
        // An unreadable or empty file would give 0 here, and the marker would then hold no usable
        // pid.
        QVERIFY(deadPid.toLongLong() > 1);
        TestSupport::writeFile(f.appDir() + "LawRunning.flag", deadPid);
        // One answer for each expected box, in the order the boxes appear.
        f.seam.answers = {true, true, true}; // the notice, then: record the file, remove the row
        TFormLawMain *w = f.start();
        QCOMPARE(f.seam.shown.size(), 3);
        QCOMPARE(f.seam.shown[0].text, LibraryCheck::UncleanEndText());
        QVERIFY(f.seam.shown[1].text.contains("A\\loose.txt"));
        QCOMPARE(f.seam.shown[1].buttons, Msg::Buttons::OkCancel);
        QVERIFY(f.seam.shown[2].text.contains("A\\gone.txt"));
        // A single row is left, so both repairs reached the database: loose.txt was added and
        // gone.txt taken out.
        QCOMPARE(f.rows("select FileName from LawInfo order by FileName"), (QList<QStringList>{{"loose.txt"}}));
        // The file is recorded where it lies; its content must not change.
        QCOMPARE(TestSupport::readFile(f.lawDir() + "/A/loose.txt"), QByteArray("left by a kill"));

        // From the command: a library in order says so.
        f.seam.shown.clear();
        QVERIFY(w->Check()->BtnCheck->isEnabled());
        QCOMPARE(w->Check()->BtnCheck->accessibleName(), QString("检查资料库"));
        // The start has already brought folder and database into step, so this check finds nothing
        // to repair. The list of boxes was emptied above, so the count of 1 belongs to this click
        // alone.
        w->Check()->BtnCheck->click();
        QCOMPARE(f.seam.shown.size(), 1);
        QCOMPARE(f.seam.shown[0].text, LibraryCheck::CleanText());
    }

    // A settings file that cannot be one is told at the start; the program runs on the defaults
    // and leaves the file as it is.
    void aSettingsFileTooBigOrAFolderIsTold_data()
    {
        QTest::addColumn<bool>("folder");
        QTest::newRow("folder") << true;
        QTest::newRow("above 1 MB") << false;
    }
    void aSettingsFileTooBigOrAFolderIsTold()
    {
        QFETCH(bool, folder);
        AppFixture f;
        f.addType(0, "A", "01");
        const QString ini = f.appDir() + "LawConfig.ini";
        // A folder under the settings file's name stands for the first row. The other row writes 2
        // << 20 = 2097152 bytes, twice the 1 MB limit.
        if (folder) QVERIFY(QDir().mkpath(ini));
        else TestSupport::writeFile(ini, QByteArray(2 << 20, 'x'));
        TFormLawMain *w = f.start();
        QVERIFY(w);
        // Must hold before first() is called below, which needs a list that is not empty.
        QVERIFY(!f.seam.shown.isEmpty());
        QVERIFY2(f.seam.shown.first().text.contains(folder ? "文件夹" : "太大"), qPrintable(f.seam.shown.first().text));
        QVERIFY(f.seam.shown.first().text.contains("LawConfig.ini"));
        QCOMPARE(f.seam.shown.first().icon, Msg::Icon::Error);
        // The category from the database is in the tree, so the settings error did not stop the
        // later steps of the start.
        QVERIFY(TestSupport::findNode(w, "A"));
        // Compared for the file row only, as the size of a folder says nothing about its content.
        if (!folder) QCOMPARE(QFileInfo(ini).size(), qint64(2 << 20));
    }

    // The window lives in a block because its end is part of the test: the marker must exist while
    // it lives and be gone once its destructor has run.
    void aCleanStartChecksNothingAndACleanEndLeavesNoMarker()
    {
        AppFixture f;
        const qint64 a = f.addType(0, "A", "01");
        // Bait: a library check would report this unrecorded file, and the list of boxes would not
        // stay empty.
        TestSupport::writeFile(f.lawDir() + "/A/loose.txt", "x");
        Q_UNUSED(a);
        {
            TFormLawMain w(f.programFile());
            QVERIFY(f.seam.shown.isEmpty());
            QVERIFY(QFileInfo::exists(f.appDir() + "LawRunning.flag"));
        }
        QVERIFY(!QFileInfo::exists(f.appDir() + "LawRunning.flag"));
    }

    void withoutSettingsTheLibraryIsLawBesideTheProgram_data()
    {
        QTest::addColumn<QByteArray>("ini");
        // The empty array means that no file is written at all, not that an empty one is.
        QTest::newRow("no settings file") << QByteArray();
        QTest::newRow("LawDir empty") << QByteArray("[Config]\r\nLawDir=\r\n");
        QTest::newRow("other keys only") << QByteArray("[Config]\r\nOpenIndex=2\r\n");
    }
    void withoutSettingsTheLibraryIsLawBesideTheProgram()
    {
        QFETCH(QByteArray, ini);
        AppFixture f;
        if (!ini.isEmpty()) TestSupport::writeFile(f.appDir() + "LawConfig.ini", ini);
        TFormLawMain *w = f.start();
        // The program folder carries its closing slash, which is why "Law" and "Temp" are appended
        // without one.
        QCOMPARE(w->AppDir(), f.appDir());
        QCOMPARE(w->LawDirPath(), f.appDir() + "Law");
        QVERIFY(QFileInfo(f.appDir() + "Law").isDir());
        QVERIFY(QFileInfo(f.appDir() + "Temp").isDir());
        QVERIFY(f.seam.shown.isEmpty());
        // The start neither creates a settings file nor removes one: absent stays absent in the
        // first row, present stays present in the other two.
        QCOMPARE(QFileInfo::exists(f.appDir() + "LawConfig.ini"), !ini.isEmpty());
    }

    // The folder named in the settings does not exist yet and lies outside the program folder. The
    // start has to create it, and must not make the default Law folder as well.
    void libraryFolderFromSettings()
    {
        AppFixture f;
        QTemporaryDir lib;
        IniFile::writeString(f.appDir() + "LawConfig.ini", "Config", "LawDir", lib.path() + "/法规库");
        TFormLawMain *w = f.start();
        QCOMPARE(w->LawDirPath(), lib.path() + "/法规库");
        QVERIFY(QFileInfo(lib.path() + "/法规库").isDir());
        QVERIFY(!QFileInfo::exists(f.appDir() + "Law"));
    }

    // Covers a page and a file in a subfolder, so that neither a flat nor a recursive clearing of
    // Temp at the start would go unnoticed.
    void existingTempIsLeftAsItIs()
    {
        AppFixture f;
        TestSupport::writeFile(f.appDir() + "Temp/TempFile.Html", "kept");
        TestSupport::writeFile(f.appDir() + "Temp/a.files/p.png", "png");
        f.start();
        QCOMPARE(TestSupport::readFile(f.appDir() + "Temp/TempFile.Html"), QByteArray("kept"));
        QCOMPARE(TestSupport::readFile(f.appDir() + "Temp/a.files/p.png"), QByteArray("png"));
    }

    // The fixture is built without a database. The start reports that once and goes on to a usable
    // window with an empty tree.
    void missingDatabaseShowsTheErrorAndTheWindowStillOpens()
    {
        AppFixture f(false);
        TFormLawMain *w = f.start();
        QCOMPARE(f.seam.shown.size(), 1);
        const Msg::Record r = f.seam.shown.first();
        QCOMPARE(r.icon, Msg::Icon::Error);
        QCOMPARE(r.caption, QString("zelvora"));
        QVERIFY2(r.text.contains("Law.mdb"), qPrintable(r.text));
        QVERIFY(r.text.endsWith("."));
        // The failed opening must not leave a new file under the database's name, or the next
        // start would no longer report it missing.
        QVERIFY(!QFileInfo::exists(f.appDir() + "Law.mdb"));
        QCOMPARE(w->Tree()->TreeLaw->topLevelItemCount(), 0);
        // With no category in the tree there is nothing to change or delete.
        QVERIFY(!w->Tree()->BtnModi->isEnabled());
        QVERIFY(!w->Tree()->BtnDel->isEnabled());
        QVERIFY(QFileInfo(f.appDir() + "Temp").isDir()); // the steps before the error stay done
        w->show();
        QVERIFY(w->isVisible());
        // A later command reports its own error the same way.
        w->List()->BtnAddLaw->click();
        w->Search()->RzBitBtn12->click();
    }

    void anInstalledProgramKeepsTheLibraryInTheUsersDataFolder()
    {
        // The program in <prefix>/bin, the supplied database in <prefix>/share/zelvora: the
        // library goes to the user's data folder, and the start shows no message.
        const QString user = AppFolder::UserDataFolder();
        // This folder is not a temporary one and is shared with the next case. A library left in
        // it would be used in place of the supplied database, so it is removed before and after.
        QDir(user).removeRecursively();
        QTemporaryDir prefix;
        const QString bin = prefix.path() + "/bin";
        // cleanPath works on the text alone: <prefix>/bin/../share/zelvora becomes
        // <prefix>/share/zelvora. That matters because bin is never created here, and the system
        // could not resolve a path leading through it.
        const QString data = QDir::cleanPath(bin + "/" + AppFolder::DataFolderFromProgram());
        QDir().mkpath(data);
        QVERIFY(TestSupport::makeDatabase(data + "/Law.mdb"));
        Msg::Seam seam;
        // Has to come before the window is built, as the start-up boxes appear during its
        // construction.
        Msg::installSeam(&seam);
        {
            // Only the path counts; no program file exists there.
            TFormLawMain w(bin + "/zelvora");
            // value(0) yields a default record when the list is empty, where first() would not be
            // allowed.
            QVERIFY2(seam.shown.isEmpty(), qPrintable(seam.shown.value(0).text));
            QCOMPARE(w.AppDir(), user + "/");
            QCOMPARE(w.LawDirPath(), user + "/Law");
            QCOMPARE(w.Tree()->TreeLaw->topLevelItemCount(), 1);
            QCOMPARE(w.Tree()->TreeLaw->topLevelItem(0)->text(0), QString("政策法规"));
            QVERIFY(QFileInfo(user + "/Law.mdb").isFile());
            QVERIFY(QFileInfo(user + "/Temp").isDir());
            // The place of the program stays untouched; the working copy of the database is in the
            // user's folder.
            QVERIFY(!QFileInfo::exists(bin + "/Law.mdb"));
        }
        // The seam is a local object, so it is taken out before it goes out of scope.
        Msg::installSeam(nullptr);
        QDir(user).removeRecursively();
    }

    // Two databases compete here: the supplied one in the data folder and an earlier library in
    // the build folder. The marker file leads to the earlier one, which must be copied to the
    // user's folder, with one notice, and not moved.
    void anEarlierBuildsLibraryIsTakenOverAndTheUserIsTold()
    {
        const QString user = AppFolder::UserDataFolder();
        QDir(user).removeRecursively();
        QTemporaryDir tmp;
        const QString build = tmp.path() + "/build";
        const QString bin = build + "/bin";
        const QString data = QDir::cleanPath(bin + "/" + AppFolder::DataFolderFromProgram());
        QDir().mkpath(data);
        QVERIFY(TestSupport::makeDatabase(data + "/Law.mdb"));
        // Two levels up from <build>/share/zelvora is <build>, where the earlier library lies.
        TestSupport::writeFile(data + "/" + AppFolder::kBuildTreeMarker, "../..\n");
        QVERIFY(TestSupport::makeDatabase(build + "/Law.mdb"));
        {
            // The block closes query and connection before the window opens the database.
            AdoConnection c;
            c.open(build + "/Law.mdb");
            AdoQuery q(c);
            // A category of its own at the top level marks this database: finding it in the tree
            // later proves that this one was taken over and not the supplied one.
            q.exec("insert into LawType (ParentID, ObjType, Objjc, ObjName) values (0, 1, '税务', '01')");
        }
        TestSupport::writeFile(build + "/Law/税务/a.txt", "kept");
        Msg::Seam seam;
        Msg::installSeam(&seam);
        {
            TFormLawMain w(bin + "/zelvora");
            QCOMPARE(seam.shown.size(), 1);
            QCOMPARE(seam.shown.first().caption, QString("信息"));
            QCOMPARE(seam.shown.first().icon, Msg::Icon::Information);
            QVERIFY(seam.shown.first().text.contains(build));
            QVERIFY(TestSupport::findNode(&w, "税务"));
            QCOMPARE(w.LawDirPath(), user + "/Law");
            QCOMPARE(TestSupport::readFile(user + "/Law/税务/a.txt"), QByteArray("kept"));
        }
        // The earlier library is still complete after the take-over, both database and document.
        QVERIFY(QFileInfo(build + "/Law.mdb").isFile());
        QCOMPARE(TestSupport::readFile(build + "/Law/税务/a.txt"), QByteArray("kept"));
        seam.shown.clear();
        {
            // Relies on the user's folder being left as the first window made it; the library
            // found there is used and nothing is copied again.
            TFormLawMain again(bin + "/zelvora"); // once only: nothing to tell the second time
            QVERIFY(seam.shown.isEmpty());
            QVERIFY(TestSupport::findNode(&again, "税务"));
        }
        Msg::installSeam(nullptr);
        QDir(user).removeRecursively();
    }

    void aLogoutOrShutdownIsACleanEnd_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGHUP") << int(SIGHUP);
    }

    // The marker file is the only view into the other process: its appearance shows that the run
    // has begun, its absence after the signal that the run was closed properly.
    void aLogoutOrShutdownIsACleanEnd()
    {
        // The real program in a home of its own: its library goes to that user's data folder.
        QFETCH(int, signal);
        QTemporaryDir home;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", home.path());
        // Decides where the program keeps its library, so appDir below has to match it. The other
        // variables keep the run out of the real user's folders.
        env.insert("XDG_DATA_HOME", home.path() + "/data");
        env.insert("XDG_CACHE_HOME", home.path() + "/cache");
        env.insert("XDG_CONFIG_HOME", home.path() + "/config");
        env.insert("XDG_RUNTIME_DIR", home.path() + "/run");
        // Lets the program run without a display.
        env.insert("QT_QPA_PLATFORM", "offscreen");
        QDir().mkpath(home.path() + "/run");
        // A runtime folder has to be accessible to its owner only.
        QFile::setPermissions(home.path() + "/run", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        const QString appDir = home.path() + "/data/Zelvora/";
        const QString marker = appDir + "LawRunning.flag";
        QProcess program;
        program.setProcessEnvironment(env);
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // The program is expected in the same folder as this test's own executable.
        program.start(QCoreApplication::applicationDirPath() + "/zelvora", {});
        QVERIFY(program.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(marker), 120000);
        QTest::qWait(1000); // the window is up and its event loop runs
        // A result of 0 means only that the signal was sent; how the program takes it is checked
        // below.
        QCOMPARE(::kill(pid_t(program.processId()), signal), 0);
        QVERIFY(program.waitForFinished(60000));
        // The default action of either signal would kill the process, which QProcess reports as
        // CrashExit. NormalExit with code 0 therefore shows that the program handled the signal
        // and left by itself.
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
        QVERIFY(!QFileInfo::exists(marker));
        QVERIFY(QFileInfo(appDir + "Law.mdb").isFile());
        // The next start sees a clean end: no library check.
        QVERIFY(!LibraryRecovery::BeginRun(appDir));
        // BeginRun above opened a run in this folder, so it is closed again here.
        LibraryRecovery::EndRun(appDir);
    }

    void theWindowsCarryTheProgramsIcon()
    {
        const QIcon icon = QApplication::windowIcon();
        QVERIFY(!icon.isNull());
        QVERIFY(icon.availableSizes().contains(QSize(48, 48)));
    }

    void qtsOwnControlsSpeakChinese()
    {
        QMessageBox box(QMessageBox::Information, "信息", "x", QMessageBox::Ok | QMessageBox::Cancel);
        // Removes the ampersand that marks a shortcut key, so "&确定" would also match.
        QCOMPARE(box.button(QMessageBox::Ok)->text().remove('&'), QString("确定"));
        QCOMPARE(box.button(QMessageBox::Cancel)->text().remove('&'), QString("取消"));
        QFileDialog dialog;
        // Must be set before the buttons are looked up: a native dialog has no Qt button box among
        // its children.
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        QDialogButtonBox *buttons = dialog.findChild<QDialogButtonBox *>();
        QVERIFY(buttons);
        QVERIFY2(buttons->button(QDialogButtonBox::Cancel)->text().contains("取消"),
                 qPrintable(buttons->button(QDialogButtonBox::Cancel)->text()));
    }

    void titleFollowsTheProgramFileName_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("title");
        QTest::newRow("plain") << "zelvora" << "zelvora";
        QTest::newRow("renamed") << "法规管理" << "法规管理";
        // Only the last extension is cut off: "law.keeper.bin" gives "law.keeper", not "law".
        QTest::newRow("two dots") << "law.keeper.bin" << "law.keeper";
    }
    void titleFollowsTheProgramFileName()
    {
        QFETCH(QString, file);
        QFETCH(QString, title);
        QTemporaryDir dir;
        Msg::Seam seam;
        Msg::installSeam(&seam);
        {
            TFormLawMain w(dir.path() + "/" + file); // no database there: the error box shows the title
            QCOMPARE(Msg::applicationTitle(), title);
            QCOMPARE(seam.shown.value(0).caption, title);
            // The window title is fixed. The name from the program file goes to the message
            // captions, the icon text and the application name.
            QCOMPARE(w.windowTitle(), QString("Zelvora"));
            QCOMPARE(w.windowIconText(), title);
            // The application name belongs to the whole process and outlives the window. The rows
            // use different names, so a value left by the row before would not match.
            QCOMPARE(QCoreApplication::applicationName(), title);
        }
        Msg::installSeam(nullptr);
    }

    // A full stop is added after a letter, a digit or a Chinese character, and it is the plain "."
    // in each case. Text ending in a full stop or a closing bracket stays as it is, and empty text
    // stays empty.
    void fullStopRule_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::newRow("letter") << "Invalid index" << "Invalid index.";
        QTest::newRow("digit") << "code 7" << "code 7.";
        QTest::newRow("chinese") << "无法打开" << "无法打开.";
        QTest::newRow("full stop") << "done." << "done.";
        QTest::newRow("closing bracket") << "(x)" << "(x)";
        QTest::newRow("empty") << "" << "";
    }
    void fullStopRule()
    {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QCOMPARE(Msg::withFullStop(text), shown);
    }

    void layoutOfTheMainWindow()
    {
        AppFixture f;
        TFormLawMain *w = f.start();
        w->show();
        // Positions are compared only once the window is on screen, when the layouts have been
        // applied.
        QVERIFY(QTest::qWaitForWindowExposed(w));
        struct B { TRzBitBtn *b; const char *name; const char *caption; int left; bool enabled; };
        // The left edges are 88 apart (2, 90, 178 and so on to 530) while each button is 89 wide,
        // so neighbours share one pixel column. Change and delete start disabled, as no category
        // is selected yet.
        const B bar[] = {{w->Tree()->BtnAdd, "BtnAdd", "增加类别", 2, true}, {w->Tree()->BtnModi, "BtnModi", "修改类别", 90, false},
                         {w->Tree()->BtnDel, "BtnDel", "删除类别", 178, false}, {w->Search()->RzBitBtn12, "RzBitBtn12", "通用检索", 266, true},
                         {w->Search()->RzBitBtn11, "RzBitBtn11", "全文检索", 354, true}, {w->Location()->RzBitBtn3, "RzBitBtn3", "路径设置", 442, true},
                         {w->RzBitBtn1, "RzBitBtn1", "退出", 530, true}};
        for (const B &b : bar) {
            QCOMPARE(b.b->objectName(), QString(b.name));
            QCOMPARE(b.b->text(), QString(b.caption));
            QCOMPARE(b.b->accessibleName(), QString(b.caption));
            QCOMPARE(b.b->geometry(), QRect(b.left, 2, 89, 37));
            QCOMPARE(b.b->isEnabled(), b.enabled);
            // The buttons are reached through different panes, yet they all sit on this one bar;
            // their coordinates are relative to it.
            QCOMPARE(b.b->parentWidget(), static_cast<QWidget *>(w->RzPanel6));
        }
        struct T { TRzBitBtn *b; const char *caption; const char *hint; };
        const T tools[] = {{w->List()->BtnAddLaw, "增加", "增加政策法规文件"}, {w->List()->BtnModiLaw, "修改", "修改相关信息"},
                           {w->List()->BtnDelLaw, "删除", "删除政策法规文件"}, {w->List()->BtnOpen, "打开", "打开选中文档"},
                           {w->Viewer()->BtnBack, "返回", "返回"}};
        // Starts below any valid position, so the first button passes. After that each list button
        // must lie to the right of the one before.
        int lastLeft = -1;
        for (const T &t : tools) {
            QCOMPARE(t.b->accessibleName(), QString(t.caption));
            QCOMPARE(t.b->toolTip(), QString(t.hint));
            QVERIFY(t.b->width() >= 28);
            // The back button belongs to the viewer, so its x cannot be compared with those of the
            // list's buttons.
            if (t.b != w->Viewer()->BtnBack) {
                QVERIFY(t.b->x() > lastLeft);
                lastLeft = t.b->x();
            }
        }
        // The buttons' top of 2 plus their height of 37 leaves 2 pixels below them.
        QCOMPARE(w->RzPanel6->height(), 41);
        QCOMPARE(w->List()->RzPanel4->height(), 29);
        QCOMPARE(w->Viewer()->RzPanel8->height(), 29);
        QCOMPARE(w->Tree()->TreeLaw->indentation(), 19);
        QCOMPARE(w->List()->LvwLaw->header()->sectionSize(0), 360);
        QCOMPARE(w->List()->LvwLaw->header()->sectionSize(1), 200);
        // Wide enough for its dates at a first start (the old 15 pixels showed only "颁").
        QCOMPARE(w->List()->LvwLaw->header()->sectionSize(2), w->List()->LvwLaw->DateColumnWidth());
        // A sample with two-digit month and day, the longest form such a date takes.
        QVERIFY(w->List()->LvwLaw->header()->sectionSize(2) >= w->List()->LvwLaw->fontMetrics().horizontalAdvance("2024年12月30日"));
        QCOMPARE(w->List()->LvwLaw->model()->headerData(2, Qt::Horizontal).toString(), QString("颁发时间"));
        QCOMPARE(w->List()->LvwLaw->selectionMode(), QAbstractItemView::ExtendedSelection);
        QVERIFY(w->Viewer()->RzPanel7->isHidden());
        QCOMPARE(w->font().pixelSize(), 12);
        QCOMPARE(w->RzSizePanel1->sizes().value(0), 235);
        QCOMPARE(w->RzSizePanel1->handleWidth(), 7);
        // Collapsing and opening again must bring back the former width of 235, not some default
        // or zero.
        w->RzSizePanel1->toggleCollapsed();
        QVERIFY(w->RzSizePanel1->isCollapsed());
        w->RzSizePanel1->toggleCollapsed();
        QCOMPARE(w->RzSizePanel1->sizes().value(0), 235);
        QVERIFY(!w->List()->LawDragging && !w->Tree()->LawDragging);
    }

    // Screen readers get the fixed window title as the name, whatever the program file is called.
    void mainWindowIsAnnouncedAsTheApplicationsWindow()
    {
        AppFixture f;
        TFormLawMain *w = f.start();
        QAccessibleInterface *a = QAccessible::queryAccessibleInterface(w);
        QVERIFY(a);
        QCOMPARE(a->role(), QAccessible::Window);
        QCOMPARE(a->text(QAccessible::Name), QString("Zelvora"));
        QVERIFY(a->childCount() > 0); // its controls stay reachable below it
    }

    // Closing only has to hide the window; the object must still exist for the last check.
    void exitButtonClosesTheWindow()
    {
        AppFixture f;
        TFormLawMain *w = f.start();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        w->RzBitBtn1->click();
        QVERIFY(!w->isVisible());
    }

    // LawDragging tells the panes that a drag of documents is under way. It may be set only by the
    // list's own drag and must be cleared when that drag ends.
    void dragsOfDocumentsReachTheirHandlers()
    {
        AppFixture f;
        TFormLawMain *w = f.start();
        QMimeData ours;
        ours.setData("application/x-zelvora-documents", "1");
        QMimeData other;
        other.setText("x");
        // Only a drag that started in the list is ours; a synthetic event has no source, so the
        // handler stands in for the drag of the list passing over it.
        QVERIFY(w->List()->LvwLaw->isOwnDrag(w->List()->LvwLaw, &ours));
        QVERIFY(w->List()->LvwLawDragOver());
        QVERIFY(w->List()->LawDragging);
        // Reset, so that the next event would be seen if it set the flag.
        w->List()->LawDragging = false;
        // Carries the right data format but has no source widget, so the format alone must not be
        // enough to set the flag.
        QDragEnterEvent sourceless(QPoint(5, 5), Qt::CopyAction, &ours, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(w->List()->LvwLaw->viewport(), &sourceless);
        QVERIFY(!w->List()->LawDragging);
        // The flag is on, so only the foreign data can make the tree refuse the next event.
        w->List()->LawDragging = true;
        QDragEnterEvent foreign(QPoint(5, 5), Qt::CopyAction, &other, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(w->Tree()->TreeLaw->viewport(), &foreign);
        QVERIFY(!foreign.isAccepted());
        // Emitted by hand in place of a real drag, which would need the mouse.
        emit w->List()->LvwLaw->dragEnded();
        QVERIFY(!w->List()->LawDragging);
        QVERIFY(f.seam.shown.isEmpty());
    }

    // The tree takes over the flag only when the pointer enters it. Changing LawDragging has no
    // visible effect before the next Enter event, which is why the event is sent again after each
    // change.
    void treeDragModeFollowsTheDrag()
    {
        AppFixture f;
        TFormLawMain *w = f.start();
        w->Tree()->LawDragging = true;
        QEvent enter(QEvent::Enter);
        QApplication::sendEvent(w->Tree()->TreeLaw, &enter);
        QVERIFY(w->Tree()->TreeLaw->dragEnabled());
        w->Tree()->LawDragging = false;
        QApplication::sendEvent(w->Tree()->TreeLaw, &enter);
        QVERIFY(!w->Tree()->TreeLaw->dragEnabled());
    }
};

// The .moc include after this line is needed because the Q_OBJECT class is declared in a source
// file, not in a header.
ZELVORA_GUI_TEST_MAIN(TestStartup)
#include "tst_startup.moc"
