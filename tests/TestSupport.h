#pragma once
// Shared fixtures of the tests: a temporary application folder with a real "Law.mdb" written by
// the schema tool, a real main window over it, scripted message answers and helpers for files.
#include "app/Messages.h"

#include <QApplication>
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

class TFormLawMain;
class AdoConnection;
class QTreeWidgetItem;

namespace TestSupport {

// Writes bytes to a file, creating its folders.
void writeFile(const QString &path, const QByteArray &bytes);
QByteArray readFile(const QString &path);

// Reports that LibreOffice is missing for the running test: a failure under CI, which must run the
// conversion tests, a skip elsewhere.
void officeMissing(const char *file, int line);

// Runs the schema tool: an empty library database at `path`.
bool makeDatabase(const QString &path);

// A temporary application folder ("<tmp>/app/") with its database, and the main window over it.
class AppFixture {
public:
    explicit AppFixture(bool withDatabase = true);
    ~AppFixture();

    QString appDir() const { return m_appDir; }          // ends with "/"
    QString lawDir() const { return m_appDir + QStringLiteral("Law"); }
    QString programFile() const { return m_appDir + QStringLiteral("zelvora"); }

    // The fixture's own connection to "Law.mdb", for driving the core services directly.
    AdoConnection &db() { return *m_db; }

    // Runs a statement on the fixture's own connection to "Law.mdb" (bound values in order).
    void sql(const QString &statement, const QVariantList &values = {});
    // The rows of a select, every value as text.
    QList<QStringList> rows(const QString &select, const QVariantList &values = {});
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

} // namespace TestSupport

#define ZELVORA_GUI_TEST_MAIN(TestClass)                                                                   \
    int main(int argc, char **argv)                                                                        \
    {                                                                                                      \
        TestClass tc;                                                                                      \
        QTEST_SET_MAIN_SOURCE_PATH                                                                         \
        return TestSupport::runGuiTests(&tc, argc, argv);                                                  \
    }

#define ZELVORA_CORE_TEST_MAIN(TestClass)                                                                  \
    int main(int argc, char **argv)                                                                        \
    {                                                                                                      \
        TestClass tc;                                                                                      \
        QTEST_SET_MAIN_SOURCE_PATH                                                                         \
        return TestSupport::runCoreTests(&tc, argc, argv);                                                 \
    }
