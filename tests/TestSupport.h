#pragma once
// Shared fixtures of the tests: a temporary application folder with a real "Law.mdb" written by
// the schema tool, a real main window over it, scripted message answers and helpers for files.
#include "widgets/Messages.h"

#include <QApplication>
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "storage/ServerSettings.h"

class TFormLawMain;
class AdoConnection;
class QTreeWidgetItem;

namespace TestSupport {

// Writes bytes to a file, creating its folders.
void writeFile(const QString &path, const QByteArray &bytes);
QByteArray readFile(const QString &path);

// Runs LibreOffice headless with the profile folder `profile`; true when it ended normally.
bool runOffice(const QStringList &args, const QString &profile);
// A Basic macro module (Module1, Sub Encrypt(inUrl, outUrl, password)) that stores a document as
// .docx with an open password, to be written into a profile's Standard library.
extern const QByteArray kEncryptMacro;

// A one-page PDF showing a line of Latin text, for the text extraction to read.
QByteArray pdfWithText(const QByteArray &line);

// Reports that LibreOffice is missing for the running test: a failure under CI, which must run the
// conversion tests, a skip elsewhere.
void officeMissing(const char *file, int line);

// Runs the schema tool: an empty library database at `path`.
bool makeDatabase(const QString &path);

// The catalogue the running pass of a test program works on. Programs that run on both engines
// run every test function twice: on a library file, then on a fresh database of the throwaway
// PostgreSQL that the test command starts (see scripts/pg-test-server.sh).
enum class Engine { File, Server };
Engine engine();
bool onServer();
// The throwaway server's socket folder; empty when it is not running.
QString serverSocket();
// A new, empty catalogue database on the throwaway server (from a template made once per
// program by the schema tool).
ServerSettings freshServerDatabase();
// Opens a fresh empty catalogue on `db`: the file `filePath` (written by the schema tool) or, in
// the server pass, a fresh server database.
void openFresh(AdoConnection &db, const QString &filePath);
// The arguments a child process passes to openSame() to reach the same catalogue.
QStringList catalogueArguments(const AdoConnection &db, const QString &filePath);
void openSame(AdoConnection &db, const QStringList &arguments);

// A temporary application folder ("<tmp>/app/") with its database, and the main window over it.
class AppFixture {
public:
    explicit AppFixture(bool withDatabase = true);
    ~AppFixture();

    QString appDir() const { return m_appDir; }          // ends with "/"
    QString lawDir() const { return m_appDir + QStringLiteral("Law"); }
    QString programFile() const { return m_appDir + QStringLiteral("zelvora"); }

    // The fixture's own connection to the catalogue, for driving the core services directly.
    AdoConnection &db() { return *m_db; }
    // A second connection to the same catalogue (another program's view of it).
    void openAnother(AdoConnection &db) const;
    // The server database of the server pass (empty settings in the file pass).
    const ServerSettings &server() const { return m_server; }

    // Runs a statement on the fixture's own connection to "Law.mdb" (bound values in order).
    void sql(const QString &statement, const QVariantList &values = {});
    // The rows of a select, every value as text.
    QList<QStringList> rows(const QString &select, const QVariantList &values = {});
    // Makes the engine refuse every `operation` ("insert", "update", "delete") on `table` with
    // an error, as a failing database would.
    void refuse(const QString &operation, const QString &table, const QString &message = QStringLiteral("refused"));
    // Inserts a category row and returns its ObjID.
    qint64 addType(qint64 parentId, const QString &name, const QString &code);
    // Inserts a document row and returns its ID.
    qint64 addDoc(qint64 parentId, const QString &fileName, const QString &path, const QString &code,
                  const QString &unit = QString(), const QString &date = QString());

    // Creates the main window (runs its start-up) with the message seam installed.
    TFormLawMain *start();
    TFormLawMain *win() const { return m_win.get(); }

    Msg::Seam seam;

private:
    QTemporaryDir m_tmp;
    QString m_appDir;
    std::unique_ptr<AdoConnection> m_db;
    std::unique_ptr<TFormLawMain> m_win;
    ServerSettings m_server;
};

// The tree node with this caption (first in display order), or nullptr.
QTreeWidgetItem *findNode(TFormLawMain *win, const QString &caption);
// Captions of the document list, in list order.
QStringList listCaptions(TFormLawMain *win);

// Types `text` into `widget` one key at a time, any characters (QTest's keyClicks takes ASCII only).
void typeText(QWidget *widget, const QString &text);

// Points the cache, config, data and runtime folders at a temporary folder of this test program.
void isolate();
// Runs core tests (no window layer) in an isolated application.
int runCoreTests(QObject *testObject, int argc, char **argv);

// Sets up the window layer as the program does (browser engine, translations, font).
int runGuiTests(QObject *testObject, int argc, char **argv);

// The same, running every test function on both engines.
int runCoreTestsOnBothEngines(QObject *testObject, int argc, char **argv);
int runGuiTestsOnBothEngines(QObject *testObject, int argc, char **argv);

} // namespace TestSupport

#define ZELVORA_GUI_TEST_MAIN(TestClass)                                                                   \
    int main(int argc, char **argv)                                                                        \
    {                                                                                                      \
        TestClass tc;                                                                                      \
        QTEST_SET_MAIN_SOURCE_PATH                                                                         \
        return TestSupport::runGuiTests(&tc, argc, argv);                                                  \
    }

#define ZELVORA_CORE_TEST_MAIN_BOTH_ENGINES(TestClass)                                                     \
    int main(int argc, char **argv)                                                                        \
    {                                                                                                      \
        TestClass tc;                                                                                      \
        QTEST_SET_MAIN_SOURCE_PATH                                                                         \
        return TestSupport::runCoreTestsOnBothEngines(&tc, argc, argv);                                    \
    }

#define ZELVORA_GUI_TEST_MAIN_BOTH_ENGINES(TestClass)                                                      \
    int main(int argc, char **argv)                                                                        \
    {                                                                                                      \
        TestClass tc;                                                                                      \
        QTEST_SET_MAIN_SOURCE_PATH                                                                         \
        return TestSupport::runGuiTestsOnBothEngines(&tc, argc, argv);                                     \
    }

#define ZELVORA_CORE_TEST_MAIN(TestClass)                                                                  \
    int main(int argc, char **argv)                                                                        \
    {                                                                                                      \
        TestClass tc;                                                                                      \
        QTEST_SET_MAIN_SOURCE_PATH                                                                         \
        return TestSupport::runCoreTests(&tc, argc, argv);                                                 \
    }
