/*
 * Prepares each test program a private environment, runs its Qt Test object and builds the
 * catalogues, windows and sample files the tests use. A runner calls isolate() before the
 * application object exists, then executes the tests on library files; the two-engine runners
 * execute the same object again with g_engine switched to the server. Helpers such as openFresh()
 * and AppFixture consult that global to choose between a file and a PostgreSQL database cloned
 * from a template. Server databases are listed in g_serverDatabases, dropped by the fixture that
 * owns them or at the end of the server pass. Failures of the set-up itself end the program
 * through qFatal, while refused queries in rows() only warn.
 */
#include <QStandardPaths>
#include "TestSupport.h"

#include "app/FrmLawMain.h"
#include "categories/ui/CategoryTreePane.h"
#include "library/ui/DocumentListPane.h"
#include "location/ui/LocationCommand.h"
#include "search/ui/SearchCommands.h"
#include "viewer/ui/ViewerPane.h"
#include "app/Startup.h"
#include "library/OfficeConvert.h"
#include "library/ui/UiLawListView.h"
#include "storage/IniFile.h"
#include "storage/LawDatabase.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>
#include <QSqlError>
#include <QSqlRecord>
#include <cstdio>
#include <unistd.h>
#include <sys/stat.h>
#include <QTreeWidgetItemIterator>

namespace TestSupport {

// A file that cannot be opened is passed over silently, so a test notices only through what it
// reads later. Existing content is truncated, not appended to.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.write(bytes);
}

// An unreadable file and an empty one give the same empty result; serverSocket() relies on this
// when the server has not written its file.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// `line` goes unescaped into a PDF string literal, so it must hold no backslash or unbalanced
// parenthesis. The stream length is computed from the content: "Hello" gives 24 + 5 + 7 = 36
// bytes.
QByteArray pdfWithText(const QByteArray &line)
{
    const QByteArray content = "BT /F1 12 Tf 72 720 Td (" + line + ") Tj ET";
    const QList<QByteArray> objects{
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
        "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    };
    QByteArray out = "%PDF-1.4\n";
    // Byte position of each object, recorded just before it is appended. The first is 9, the
    // length of the header line, and becomes "0000000009 00000 n" in the table.
    QList<qsizetype> offsets;
    for (int i = 0; i < objects.size(); ++i) {
        offsets << out.size();
        out += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const qsizetype xref = out.size();
    out += "xref\n0 6\n0000000000 65535 f\r\n";
    // Each cross-reference entry must be exactly 20 bytes, as readers find them by multiplication:
    // 10 digits, a space, 5 digits, a space, the letter and the two-byte line end.
    for (const qsizetype o : offsets) out += QByteArray::number(o).rightJustified(10, '0') + " 00000 n\r\n";
    out += "trailer\n<< /Size 6 /Root 1 0 R >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
    return out;
}

// Gives LibreOffice up to three minutes. A failed start, a timeout or a crash returns false, but
// the exit code is not looked at, so callers must check the output file to know that a conversion
// worked. The private profile keeps the run apart from an office instance already open under
// another profile.
bool runOffice(const QStringList &args, const QString &profile)
{
    QProcess p;
    p.start(Office::OfficeProgram(),
            QStringList{"-env:UserInstallation=" + QUrl::fromLocalFile(profile).toString(), "--headless", "--norestore"} + args);
    return p.waitForFinished(180000) && p.exitStatus() == QProcess::NormalExit;
}

// The header's extern declaration gives this constant external linkage; a const at namespace scope
// would otherwise be visible here alone. The macro loads the document hidden, stores it through
// the Word 2007 filter with the password in EncryptionData, and closes it.
const QByteArray kEncryptMacro =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE script:module PUBLIC \"-//OpenOffice.org//DTD OfficeDocument 1.0//EN\" \"module.dtd\">\n"
    "<script:module xmlns:script=\"http://openoffice.org/2000/script\" script:name=\"Module1\" script:language=\"StarBasic\">\n"
    "Sub Encrypt(inUrl As String, outUrl As String, pw As String)\n"
    "  Dim hidden(0) As New com.sun.star.beans.PropertyValue\n"
    "  hidden(0).Name = \"Hidden\" : hidden(0).Value = True\n"
    "  doc = StarDesktop.loadComponentFromURL(inUrl, \"_blank\", 0, hidden())\n"
    "  Dim pass As New com.sun.star.beans.NamedValue\n"
    "  pass.Name = \"OOXPassword\" : pass.Value = pw\n"
    "  Dim kind As New com.sun.star.beans.NamedValue\n"
    "  kind.Name = \"CryptoType\" : kind.Value = \"Standard\"\n"
    "  Dim args(1) As New com.sun.star.beans.PropertyValue\n"
    "  args(0).Name = \"FilterName\" : args(0).Value = \"MS Word 2007 XML\"\n"
    "  args(1).Name = \"EncryptionData\" : args(1).Value = Array(pass, kind)\n"
    "  doc.storeToURL(outUrl, args())\n"
    "  doc.close(True)\n"
    "End Sub\n"
    "</script:module>\n";

// Only records the result: unlike the QFAIL and QSKIP macros it cannot leave the test function, so
// the caller has to return right after it. The variable must be exactly "true" to count as CI.
void officeMissing(const char *file, int line)
{
    if (qgetenv("CI") == "true")
        QTest::qFail("LibreOffice (soffice) is not installed, but CI needs these tests to run", file, line);
    else
        QTest::qSkip("LibreOffice (soffice) is not installed", file, line);
}

bool makeDatabase(const QString &path)
{
    // execute() waits for the tool and gives a negative number when it cannot start or crashes, so
    // comparing with 0 covers those cases as well as an error exit.
    return QProcess::execute(QStringLiteral(ZELVORA_MKDB), {path}) == 0;
}

namespace {

// Switched to Server only while serverPass() executes the tests; fixtures and openFresh() read it
// at the moment they create a catalogue.
Engine g_engine = Engine::File;
QStringList g_serverDatabases; // made in this pass, dropped at its end
// Only ever counts up, so a database name is not reused within the process even after its database
// was dropped.
int g_databaseCounter = 0;
// Name of the template database; empty until the first freshServerDatabase() of the server pass
// makes it.
QString g_template;

const QString kAdmin = QStringLiteral("zelvora_test_admin");

// One named connection is registered on first use and reopened if closed. It goes to the
// "postgres" database because PostgreSQL cannot drop the database a session is connected to. A
// host name that is a folder path makes libpq use the Unix socket there.
QSqlDatabase adminConnection()
{
    if (!QSqlDatabase::contains(kAdmin)) {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), kAdmin);
        db.setHostName(serverSocket());
        db.setUserName(QStringLiteral("zv"));
        db.setDatabaseName(QStringLiteral("postgres"));
    }
    QSqlDatabase db = QSqlDatabase::database(kAdmin, false);
    if (!db.isOpen() && !db.open()) qFatal("test server: %s", qPrintable(db.lastError().text()));
    return db;
}

// Database names cannot be bound as values, so callers build the whole statement; the names come
// from fixed prefixes, the process number and the counter.
void admin(const QString &statement)
{
    QSqlQuery q(adminConnection());
    if (!q.exec(statement)) qFatal("test server: %s: %s", qPrintable(statement), qPrintable(q.lastError().text()));
}

ServerSettings settingsFor(const QString &database)
{
    ServerSettings s;
    s.driver = QStringLiteral("QPSQL");
    s.host = serverSocket();
    s.user = QStringLiteral("zv");
    s.database = database;
    return s;
}

// "with (force)" ends sessions still connected to a database, such as one left open by a failed
// test, which would otherwise make the drop fail.
void dropServerDatabases()
{
    for (const QString &name : std::as_const(g_serverDatabases))
        admin(QStringLiteral("drop database if exists %1 with (force)").arg(name));
    g_serverDatabases.clear();
}

} // namespace

Engine engine()
{
    return g_engine;
}

bool onServer()
{
    return g_engine == Engine::Server;
}

QString serverSocket()
{
    const QString dir = QFile::decodeName(qgetenv("ZELVORA_TEST_PGDIR"));
    if (dir.isEmpty()) return QString();
    return QString::fromUtf8(readFile(dir + QStringLiteral("/ready"))).trimmed();
}

ServerSettings freshServerDatabase()
{
    // The schema tool runs once per pass and later databases are copies of its result. Process
    // 4711 makes zvt_4711, then zv_4711_1, zv_4711_2 and so on. The drop beforehand clears a
    // leftover from an earlier process with the same number. PostgreSQL refuses to copy a template
    // that has other sessions, so nothing may stay connected to it.
    if (g_template.isEmpty()) {
        const QString name = QStringLiteral("zvt_%1").arg(getpid());
        admin(QStringLiteral("drop database if exists %1 with (force)").arg(name));
        admin(QStringLiteral("create database %1").arg(name));
        const QString connection = QStringLiteral("host=%1 user=zv dbname=%2").arg(serverSocket(), name);
        if (QProcess::execute(QStringLiteral(ZELVORA_MKDB), {QStringLiteral("--server"), connection}) != 0)
            qFatal("schema tool failed on the test server");
        g_template = name;
    }
    const QString name = QStringLiteral("zv_%1_%2").arg(getpid()).arg(++g_databaseCounter);
    admin(QStringLiteral("create database %1 template %2").arg(name, g_template));
    // Listed only once it exists, since admin() ends the program on failure.
    g_serverDatabases << name;
    return settingsFor(name);
}

void openFresh(AdoConnection &db, const QString &filePath)
{
    if (onServer()) {
        db.openServer(freshServerDatabase());
        return;
    }
    QDir().mkpath(QFileInfo(filePath).absolutePath());
    if (!makeDatabase(filePath)) qFatal("schema tool failed");
    db.open(filePath);
}

// The first word tells openSame() how to read the rest: a file path, or host and database. The
// user is not passed on because settingsFor() fills in the same one.
QStringList catalogueArguments(const AdoConnection &db, const QString &filePath)
{
    if (!db.onServer()) return {QStringLiteral("file"), filePath};
    const QSqlDatabase d = db.database();
    return {QStringLiteral("server"), d.hostName(), d.databaseName()};
}

void openSame(AdoConnection &db, const QStringList &arguments)
{
    if (arguments.value(0) == QLatin1String("server")) {
        ServerSettings s = settingsFor(arguments.value(2));
        // The parent's host replaces the one settingsFor() read from the environment, so the child
        // reaches the server the parent's connection names.
        s.host = arguments.value(1);
        db.openServer(s);
    } else {
        db.open(arguments.value(1));
    }
}

// Without a database m_db stays null, and db(), sql(), rows() and the helpers built on them must
// not be used. The seam is registered by address, so it has to be unregistered before the fixture
// goes.
AppFixture::AppFixture(bool withDatabase)
{
    m_appDir = m_tmp.path() + QStringLiteral("/app/");
    QDir().mkpath(m_appDir);
    if (withDatabase) {
        if (!makeDatabase(m_appDir + QStringLiteral("Law.mdb"))) qFatal("schema tool failed");
        m_db = std::make_unique<AdoConnection>();
        if (onServer()) {
            // The program finds the server through its settings file, as an office's would.
            m_server = freshServerDatabase();
            const QString ini = m_appDir + QStringLiteral("LawConfig.ini");
            IniFile::writeString(ini, QStringLiteral("Server"), QStringLiteral("Driver"), m_server.driver);
            IniFile::writeString(ini, QStringLiteral("Server"), QStringLiteral("Host"), m_server.host);
            IniFile::writeString(ini, QStringLiteral("Server"), QStringLiteral("Database"), m_server.database);
            IniFile::writeString(ini, QStringLiteral("Server"), QStringLiteral("User"), m_server.user);
            m_db->openServer(m_server);
        } else {
            m_db->open(m_appDir + QStringLiteral("Law.mdb"));
        }
    }
    Msg::installSeam(&seam);
}

void AppFixture::openAnother(AdoConnection &db) const
{
    // Follows the engine this fixture was built with, not the current value of g_engine.
    if (m_server.isSet()) db.openServer(m_server);
    else db.open(m_appDir + QStringLiteral("Law.mdb"));
}

AppFixture::~AppFixture()
{
    // The window goes before the catalogue is closed and its database dropped. The temporary
    // folder is a member declared before the connection and the window, so it is removed after
    // both.
    m_win.reset();
    if (m_db) m_db->close();
    // Taking the name off the list first keeps dropServerDatabases() from dropping it again.
    if (m_server.isSet() && g_serverDatabases.removeAll(m_server.database) > 0)
        admin(QStringLiteral("drop database if exists %1 with (force)").arg(m_server.database));
    Msg::installSeam(nullptr);
    Msg::setModalHook({});
    Msg::setOpenHook({});
    Msg::setOpenResultHook({});
}

void AppFixture::sql(const QString &statement, const QVariantList &values)
{
    // A statement without values goes unprepared: the server takes schema changes only so.
    if (values.isEmpty()) {
        m_db->execDirect(statement);
        return;
    }
    AdoQuery q(*m_db);
    q.exec(statement, values);
}

// Installs a row trigger that raises the message before the operation takes effect. On the server
// the text is also a RAISE format, so it must hold no percent sign. Names are built from the
// operation alone: a second server call for the same operation replaces the function, and with it
// the message, for tables already refusing it.
void AppFixture::refuse(const QString &operation, const QString &table, const QString &message)
{
    // `message` is the test's own fixed text (no quotes in it).
    if (m_server.isSet()) {
        sql(QStringLiteral("create or replace function zv_refuse_%1() returns trigger language plpgsql as"
                           " $$ begin raise exception '%2'; end $$").arg(operation, message));
        sql(QStringLiteral("create trigger refuse_%1 before %1 on %2 for each row execute function zv_refuse_%1()")
                .arg(operation, table));
    } else {
        sql(QStringLiteral("create trigger refuse_%1 before %1 on %2 begin select raise(abort, '%3'); end")
                .arg(operation, table, message));
    }
}

// A failed select warns and yields no rows, which looks like an empty result to the caller. NULL
// becomes an empty string.
QList<QStringList> AppFixture::rows(const QString &select, const QVariantList &values)
{
    QList<QStringList> out;
    QSqlQuery q(m_db->database());
    q.prepare(select);
    for (const QVariant &v : values) q.addBindValue(v);
    if (!q.exec()) qWarning() << "test query failed:" << select;
    while (q.next()) {
        QStringList row;
        for (int i = 0; i < q.record().count(); ++i) row << q.value(i).toString();
        out << row;
    }
    return out;
}

qint64 AppFixture::addType(qint64 parentId, const QString &name, const QString &code)
{
    sql(QStringLiteral("insert into LawType (ParentID, ObjType, Objjc, ObjName) values (?, 1, ?, ?)"),
        {parentId, name, code});
    // Reads the ID back as the largest one, which holds while new rows get rising IDs and no other
    // connection inserts in between.
    return rows(QStringLiteral("select max(ObjID) from LawType")).value(0).value(0).toLongLong();
}

qint64 AppFixture::addDoc(qint64 parentId, const QString &fileName, const QString &path, const QString &code,
                          const QString &unit, const QString &date)
{
    // The values follow the column order, not the parameter order: unit, date and path come before
    // `code`, which lands in ObjName, as it does in addType().
    sql(QStringLiteral("insert into LawInfo (ParentID, FileName, QueryWord, CallUnit, CallCode, CallDate, Path, ObjName)"
                       " values (?, ?, '', ?, '', ?, ?, ?)"),
        {parentId, fileName, unit, date, path, code});
    return rows(QStringLiteral("select max(ID) from LawInfo")).value(0).value(0).toLongLong();
}

TFormLawMain *AppFixture::start()
{
    // The old window must be gone before the new one is built; assigning alone would construct the
    // second while the first still lives.
    m_win.reset();
    m_win = std::make_unique<TFormLawMain>(programFile());
    FormLawMain = m_win.get();
    return m_win.get();
}

QTreeWidgetItem *findNode(TFormLawMain *win, const QString &caption)
{
    for (QTreeWidgetItemIterator it(win->Tree()->TreeLaw); *it; ++it)
        if ((*it)->text(0) == caption) return *it;
    return nullptr;
}

QStringList listCaptions(TFormLawMain *win)
{
    QStringList out;
    for (int i = 0; i < win->List()->LvwLaw->count(); ++i) out << win->List()->LvwLaw->row(i).caption;
    return out;
}

// ASCII letters and digits get their real key code, which Qt defines as the upper-case character:
// 'a' sends 0x41, Key_A. Everything else, spaces and punctuation included, sends Key_unknown and
// relies on the event's text. A character outside the basic plane arrives as two events, one for
// each surrogate.
void typeText(QWidget *widget, const QString &text)
{
    for (const QChar c : text) {
        const Qt::Key key = c.unicode() < 0x80 && c.isLetterOrNumber() ? Qt::Key(c.toUpper().unicode()) : Qt::Key_unknown;
        QTest::sendKeyEvent(QTest::Click, widget, key, QString(c), Qt::NoModifier);
    }
}

// Must run before the application object and anything else that looks up these folders. A repeated
// call finds ZELVORA_TEST_ROOT already set and keeps the same root. The static folder lives until
// the program exits and is created before TMPDIR is redirected.
void isolate()
{
    // Each test program gets cache, config, data and runtime folders of its own, never the
    // user's: the test command runs the programs side by side.
    // A program that a test starts (a second copy of itself) shares its parent's folders.
    static QTemporaryDir home(QDir::tempPath() + QStringLiteral("/zelvora-test-XXXXXX"));
    const QByteArray inherited = qgetenv("ZELVORA_TEST_ROOT");
    const QByteArray root = inherited.isEmpty() ? QFile::encodeName(home.path()) : inherited;
    qputenv("ZELVORA_TEST_ROOT", root);
    const QString rootPath = QFile::decodeName(root);
    for (const char *dir : {"cache", "config", "data", "runtime", "home", "tmp"}) QDir().mkpath(rootPath + QLatin1Char('/') + QLatin1String(dir));
    // The XDG rules require the runtime folder to be accessible to its owner only.
    QFile::setPermissions(rootPath + QStringLiteral("/runtime"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("XDG_CACHE_HOME", root + "/cache");
    qputenv("XDG_CONFIG_HOME", root + "/config");
    qputenv("XDG_DATA_HOME", root + "/data");
    qputenv("XDG_RUNTIME_DIR", root + "/runtime");
    // Test mode keeps Qt's own locations under the home folder: that is a private one too.
    qputenv("HOME", root + "/home");
    // Temporary files too (LibreOffice's lu*.tmp among them): a test checks what is left there.
    // Open to other users as /tmp is (a throwaway server's cluster, an unprivileged child), each
    // folder made there private as before.
    ::chmod(root.constData(), 0711);
    ::chmod((root + "/tmp").constData(), 01777);
    qputenv("TMPDIR", root + "/tmp");
    QStandardPaths::setTestModeEnabled(true);
}

int runCoreTests(QObject *testObject, int argc, char **argv)
{
    isolate();
    QCoreApplication app(argc, argv);
    return QTest::qExec(testObject, argc, argv);
}

namespace {

// The server pass of a program that runs on both engines: a failure under CI when the server is
// missing, a note elsewhere.
int serverPass(QObject *testObject, int argc, char **argv)
{
    // Without a server the result is 1 under CI and 0 elsewhere, which the caller merges into the
    // exit code.
    if (serverSocket().isEmpty()) {
        if (qgetenv("CI") == "true") {
            std::fprintf(stderr, "FAIL: the throwaway PostgreSQL is not running (ZELVORA_TEST_PGDIR), but CI needs the "
                                 "server pass\n");
            return 1;
        }
        std::fprintf(stderr, "SKIP: the throwaway PostgreSQL is not running (run the tests through ctest, with "
                             "postgresql-15 installed): the server pass of %s is skipped\n",
                     testObject->metaObject()->className());
        return 0;
    }
    std::fprintf(stdout, "********* The same tests on a PostgreSQL catalogue *********\n");
    g_engine = Engine::Server;
    // The first pass installed the crash handler already; a second one would call itself.
    std::vector<char *> args(argv, argv + argc);
    char noCrashHandler[] = "-nocrashhandler";
    args.insert(args.begin() + 1, noCrashHandler);
    // This is the same object as in the first pass, so members keep their values unless the test's
    // init functions reset them.
    const int rc = QTest::qExec(testObject, int(args.size()), args.data());
    g_engine = Engine::File;
    // Clean-up needs the administrative connection, so that is closed last.
    dropServerDatabases();
    if (!g_template.isEmpty()) admin(QStringLiteral("drop database if exists %1 with (force)").arg(g_template));
    g_template.clear();
    QSqlDatabase::database(kAdmin, false).close();
    return rc;
}

} // namespace

int runCoreTestsOnBothEngines(QObject *testObject, int argc, char **argv)
{
    isolate();
    QCoreApplication app(argc, argv);
    const int rc = QTest::qExec(testObject, argc, argv);
    // The bitwise or does not short-circuit, so the server pass runs even after failures on files.
    // The result is non-zero if either pass failed but is no count: 2 and 3 failures give 3.
    return rc | serverPass(testObject, argc, argv);
}

int runGuiTestsOnBothEngines(QObject *testObject, int argc, char **argv)
{
    isolate();
    // Start-up comes in two halves around the QApplication, both after isolate(), so whatever they
    // look up already lies in the private folders.
    Startup::beforeApplication();
    QApplication app(argc, argv);
    Startup::afterApplication(app);
    int rc = QTest::qExec(testObject, argc, argv);
    // Runs while the application object still exists, since the server pass needs it for events
    // and database drivers.
    rc |= serverPass(testObject, argc, argv);
    return rc;
}

int runGuiTests(QObject *testObject, int argc, char **argv)
{
    isolate();
    Startup::beforeApplication();
    QApplication app(argc, argv);
    Startup::afterApplication(app);
    const int rc = QTest::qExec(testObject, argc, argv);
    return rc;
}

} // namespace TestSupport
