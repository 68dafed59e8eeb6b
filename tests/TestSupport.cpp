#include <QStandardPaths>
#include "TestSupport.h"

#include "app/FrmLawMain.h"
#include "app/Startup.h"
#include "categories/ui/frmType.h"
#include "library/ui/UiLawListView.h"
#include "storage/LawDatabase.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSqlRecord>
#include <QTreeWidgetItemIterator>

namespace TestSupport {

void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.write(bytes);
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void officeMissing(const char *file, int line)
{
    if (qgetenv("CI") == "true")
        QTest::qFail("LibreOffice (soffice) is not installed, but CI needs these tests to run", file, line);
    else
        QTest::qSkip("LibreOffice (soffice) is not installed", file, line);
}

bool makeDatabase(const QString &path)
{
    return QProcess::execute(QStringLiteral(ZELVORA_MKDB), {path}) == 0;
}

AppFixture::AppFixture(bool withDatabase)
{
    m_appDir = m_tmp.path() + QStringLiteral("/app/");
    QDir().mkpath(m_appDir);
    if (withDatabase) {
        if (!makeDatabase(m_appDir + QStringLiteral("Law.mdb"))) qFatal("schema tool failed");
        m_db = std::make_unique<AdoConnection>();
        m_db->open(m_appDir + QStringLiteral("Law.mdb"));
    }
    Msg::installSeam(&seam);
}

AppFixture::~AppFixture()
{
    m_win.reset();
    Msg::installSeam(nullptr);
    Msg::setModalHook({});
    Msg::setOpenHook({});
    Msg::setOpenResultHook({});
}

void AppFixture::sql(const QString &statement, const QVariantList &values)
{
    AdoQuery q(*m_db);
    q.exec(statement, values);
}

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
    return rows(QStringLiteral("select max(ObjID) from LawType")).value(0).value(0).toLongLong();
}

qint64 AppFixture::addDoc(qint64 parentId, const QString &fileName, const QString &path, const QString &code,
                          const QString &unit, const QString &date)
{
    sql(QStringLiteral("insert into LawInfo (ParentID, FileName, QueryWord, CallUnit, CallCode, CallDate, Path, ObjName)"
                       " values (?, ?, '', ?, '', ?, ?, ?)"),
        {parentId, fileName, unit, date, path, code});
    return rows(QStringLiteral("select max(ID) from LawInfo")).value(0).value(0).toLongLong();
}

TFormLawMain *AppFixture::start()
{
    m_win.reset();
    m_win = std::make_unique<TFormLawMain>(programFile());
    FormLawMain = m_win.get();
    if (!FormType) FormType = new TFormType;
    return m_win.get();
}

QTreeWidgetItem *findNode(TFormLawMain *win, const QString &caption)
{
    for (QTreeWidgetItemIterator it(win->TreeLaw); *it; ++it)
        if ((*it)->text(0) == caption) return *it;
    return nullptr;
}

QStringList listCaptions(TFormLawMain *win)
{
    QStringList out;
    for (int i = 0; i < win->LvwLaw->count(); ++i) out << win->LvwLaw->row(i).caption;
    return out;
}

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
    for (const char *dir : {"cache", "config", "data", "runtime", "home"}) QDir().mkpath(rootPath + QLatin1Char('/') + QLatin1String(dir));
    QFile::setPermissions(rootPath + QStringLiteral("/runtime"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("XDG_CACHE_HOME", root + "/cache");
    qputenv("XDG_CONFIG_HOME", root + "/config");
    qputenv("XDG_DATA_HOME", root + "/data");
    qputenv("XDG_RUNTIME_DIR", root + "/runtime");
    // Test mode keeps Qt's own locations under the home folder: that is a private one too.
    qputenv("HOME", root + "/home");
    QStandardPaths::setTestModeEnabled(true);
}

int runCoreTests(QObject *testObject, int argc, char **argv)
{
    isolate();
    QCoreApplication app(argc, argv);
    return QTest::qExec(testObject, argc, argv);
}

int runGuiTests(QObject *testObject, int argc, char **argv)
{
    isolate();
    Startup::beforeApplication();
    QApplication app(argc, argv);
    Startup::afterApplication(app);
    const int rc = QTest::qExec(testObject, argc, argv);
    delete FormType;
    FormType = nullptr;
    return rc;
}

} // namespace TestSupport
