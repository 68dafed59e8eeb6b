// The installation: cmake --install into a fresh prefix gives the program, its PDF text tool, the
// supplied database, a valid desktop entry and the icons; the installed program, started for a new
// user, keeps its library in that user's data folder.
#include "TestSupport.h"
#include "search/PdfText.h"
#include "search/ScanText.h"
#include "storage/AppFolder.h"
#include "storage/LawDatabase.h"

#include <QDir>
#include <QImageReader>
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

namespace {

// Reports a missing tool as a failure when CI is exactly "true" and as a skip anywhere else, so a
// build server cannot quietly drop the check. The report carries the caller's file and line. qFail
// and qSkip record the result without leaving the test, so the caller has to return by itself.
void missingTool(const char *tool, const char *package, const char *file, int line)
{
    const QByteArray text = QByteArray(tool) + " is not installed (Debian package " + package + ")";
    if (qgetenv("CI") == "true") QTest::qFail(text.constData(), file, line);
    else QTest::qSkip(text.constData(), file, line);
}

} // namespace

// Qt Test runs initTestCase first and then the slots in the order they are declared. They all look
// at the one tree installed there, and a failed installation stops the rest from running.
class TestInstall : public QObject {
    Q_OBJECT
    QTemporaryDir m_tmp;
    // Set once in initTestCase; the paths of the other tests are built on it.
    QString m_prefix;

private slots:
    void initTestCase()
    {
        m_prefix = m_tmp.path() + QStringLiteral("/prefix");
        QProcess install;
        // Both output streams go into one, so the failure message below also shows what cmake
        // wrote to its error stream.
        install.setProcessChannelMode(QProcess::MergedChannels);
        install.start(QStringLiteral(ZELVORA_CMAKE), {"--install", ZELVORA_BINARY_DIR, "--prefix", m_prefix});
        // False on a timeout and also when cmake could not be started, so the exit code is read
        // only after a finished run.
        QVERIFY(install.waitForFinished(120000));
        QVERIFY2(install.exitCode() == 0, install.readAll().constData());
    }

    void theTreeHoldsWhatTheProgramNeeds()
    {
        const QString p = m_prefix + QLatin1Char('/');
        QVERIFY(QFileInfo(p + "bin/zelvora").isExecutable());
        QVERIFY(QFileInfo(p + "libexec/zelvora/zelvora-pdftext").isExecutable());
        // The tool belongs in libexec alone; a second copy among the user's commands fails here.
        QVERIFY(!QFileInfo::exists(p + "bin/zelvora-pdftext"));
        QVERIFY(QFileInfo(p + "bin/zelvora-mkdb").isExecutable()); // the server catalogue's tool
        // The installed program finds its PDF text tool there.
        QCOMPARE(PdfText::ToolPathFor(p + "bin"), p + "libexec/zelvora/zelvora-pdftext");
        QVERIFY(QFileInfo(p + "libexec/zelvora/zelvora-scantext").isExecutable());
        QCOMPARE(ScanText::ToolPathFor(p + "bin"), p + "libexec/zelvora/zelvora-scantext");
        // The supplied database is found from the program's folder as the program looks for it.
        const QString supplied = QDir::cleanPath(p + "bin/" + AppFolder::DataFolderFromProgram()) + "/Law.mdb";
        // cleanPath has folded the ".." steps by text alone, as in bin/../share/zelvora to
        // share/zelvora, so two plain strings can be compared.
        QCOMPARE(supplied, p + "share/zelvora/Law.mdb");
        {
            // The block closes the database before the folder is listed below; the query is
            // declared after the connection and so goes first.
            AdoConnection db;
            db.open(supplied);
            AdoQuery q(db);
            q.open("select Objjc from LawType");
            QCOMPARE(q.fieldAsString(0), QString("政策法规"));
        }
        // The build tree's marker stays in the build tree.
        QVERIFY(!QFileInfo::exists(p + "share/zelvora/" + AppFolder::kBuildTreeMarker));
        // The list must match exactly, so a stray file fails too. Hidden files are not in
        // entryList, which is why a marker with a leading dot would escape this line alone.
        QCOMPARE(QDir(p + "share/zelvora").entryList(QDir::Files), QStringList{"Law.mdb"});
    }

    void theIconsComeInEverySize()
    {
        const QString icons = m_prefix + "/share/icons/hicolor/";
        QVERIFY(TestSupport::readFile(icons + "scalable/apps/zelvora.svg").contains("<svg"));
        for (int size : {16, 24, 32, 48, 64, 128, 256}) {
            // Both %1 marks take the same number: 16 gives 16x16/apps/zelvora.png.
            const QString png = icons + QString("%1x%1/apps/zelvora.png").arg(size);
            QImageReader r(png);
            QVERIFY2(r.canRead(), qPrintable(png));
            QCOMPARE(r.size(), QSize(size, size));
        }
    }

    void theDesktopEntryIsValid()
    {
        const QString entry = m_prefix + "/share/applications/zelvora.desktop";
        const QByteArray text = TestSupport::readFile(entry);
        QVERIFY(text.contains("Name[zh_CN]=政策法规文件管理"));
        QVERIFY(text.contains("Categories=Office;"));
        QVERIFY(text.contains("Exec=zelvora"));
        QVERIFY(text.contains("Icon=zelvora"));
        const QString validate = QStandardPaths::findExecutable("desktop-file-validate");
        if (validate.isEmpty()) {
            missingTool("desktop-file-validate", "desktop-file-utils", __FILE__, __LINE__);
            return;
        }
        QProcess v;
        v.setProcessChannelMode(QProcess::MergedChannels);
        v.start(validate, {entry});
        QVERIFY(v.waitForFinished(30000));
        const QByteArray out = v.readAll();
        // The validator can print warnings and still exit with 0, so any output counts as a
        // failure as well.
        QVERIFY2(v.exitCode() == 0 && out.trimmed().isEmpty(), out.constData());
    }

    void theInstalledProgramKeepsANewUsersLibraryInTheDataFolder()
    {
        // A new user: a home of its own, nothing in it. The program runs until the library is made.
        const QString home = m_tmp.path() + "/home";
        QDir().mkpath(home + "/runtime");
        // The runtime folder must be open to its owner only (mode 0700), as the XDG rules ask.
        QFile::setPermissions(home + "/runtime", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Without these variables the data folder falls back to .local/share below HOME, which is
        // the path checked later. A setting inherited from the test run would send the library
        // elsewhere.
        for (const char *k : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "ZELVORA_TEST_ROOT"}) env.remove(k);
        env.insert("HOME", home);
        env.insert("XDG_RUNTIME_DIR", home + "/runtime");
        env.insert("QT_QPA_PLATFORM", "offscreen");
        QProcess program;
        program.setProcessEnvironment(env);
        program.setWorkingDirectory(home);
        program.setProcessChannelMode(QProcess::MergedChannels);
        program.start(m_prefix + "/bin/zelvora", {});
        QVERIFY(program.waitForStarted(10000));
        const QString data = home + "/.local/share/Zelvora";
        // Polls until both folders are there, for a minute at most. The database is looked for
        // just once after that, so it has to exist by the time the folders do.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(data + "/Law").isDir() && QFileInfo(data + "/Temp").isDir(), 60000);
        // The program would run on, so it is killed; the wait makes sure it is gone before its
        // database is opened here.
        program.kill();
        program.waitForFinished(10000);
        QVERIFY(QFileInfo(data + "/Law.mdb").isFile());
        QVERIFY(!QFileInfo::exists(m_prefix + "/bin/Law.mdb"));
        QVERIFY(!QFileInfo::exists(m_prefix + "/bin/Law"));
        AdoConnection db;
        db.open(data + "/Law.mdb");
        AdoQuery q(db);
        q.open("select count(*) from LawType");
        QCOMPARE(q.fieldAsString(0), QString("1"));
    }
};

// A Q_OBJECT class defined in a .cpp file needs its moc output included in that same file, after
// the class.
ZELVORA_CORE_TEST_MAIN(TestInstall)
#include "tst_install.moc"
