// The category and document rules on the core services alone: no window, a real database and real
// folders.
#include "categories/CategoryService.h"
#include "library/DocumentService.h"
#include "storage/Errors.h"
#include "storage/LawPaths.h"

#include <QtTest>
#include "TestSupport.h"

using TestSupport::AppFixture;

// Exercises the category and document services against a scratch database and library folder,
// mostly through an AppFixture that each storage test builds for itself. Where a test uses both
// services, they share one database and one folder, so a change made through one is read back
// through the other, through plain SQL or from disk. Slots ending in _data supply rows to the slot
// of the same name, which fetches them by column name. Stored folders are relative and use
// backslashes, while the checks on disk use forward slashes.
class TestServices : public QObject {
    Q_OBJECT
private slots:
    void nameRules_data();
    void nameRules();
    void codesFollowTheLevel();
    void ninetyNineChildrenAtMost();
    void addRefusesTakenNamesInAnyCase();
    void renameChecksTheNameButKeepsTheCategoryItself();
    void renameCarriesEveryPathOfTheBranch_data();
    void renameCarriesEveryPathOfTheBranch();
    void renameThatCannotMoveTheFolderChangesNothing();
    void deleteTakesRowsAndFolder();
    void loadTreeMakesFoldersAndKeepsWhatWasRead();
    void addCopiesRecordsAndAsksBeforeReplacing();
    void addKeepsTheCategorysOwnFile();
    void addTakesAnyNameTheFileSystemTakes_data();
    void addTakesAnyNameTheFileSystemTakes();
    void deleteRemovesRowAndFileButNeverLeavesTheLibrary();
    void branchListIsSelectedByCodePrefix();
};

void TestServices::nameRules_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("problem");
    QTest::newRow("good") << "税收法规" << "";
    // The first and last characters each take two UTF-16 units, so a check that walks the units
    // must let surrogate halves through.
    QTest::newRow("beyond the BMP") << "𠮷野家😀" << "";
    QTest::newRow("empty") << "" << "类别名称不能为空！";
    QTest::newRow("dot") << "." << "类别名称不能是“.”或“..”！";
    QTest::newRow("dot dot") << ".." << "类别名称不能是“.”或“..”！";
    QTest::newRow("slash") << "a/b" << "类别名称中不能包含“/”或“\\”！";
    QTest::newRow("backslash") << "a\\b" << "类别名称中不能包含“/”或“\\”！";
    QTest::newRow("control") << "a\tb" << "类别名称中不能包含控制字符！";
    // The limit counts encoded bytes, not characters: this character takes three bytes in UTF-8,
    // so 86 of them are refused and 85 just fit.
    QTest::newRow("too long") << QString(86, QChar(0x6CD5)) << "类别名称太长，不能作为文件夹名称！"; // 258 bytes
    QTest::newRow("longest") << QString(85, QChar(0x6CD5)) << "";                                   // 255 bytes
    QTest::newRow("index folder") << ".ZVindex" << "“.ZVindex”是本程序自用的名称，不能用作类别名称，请换一个名称！";
    QTest::newRow("scratch name") << ".zelvora-0123456789ab"
                                  << "“.zelvora-0123456789ab”是本程序自用的名称，不能用作类别名称，请换一个名称！";
    QTest::newRow("intent name") << ".zelvora-journal-x" << "“.zelvora-journal-x”是本程序自用的名称，不能用作类别名称，请换一个名称！";
    // A leading dot alone does not reserve a name; only the program's own dot names above are
    // refused.
    QTest::newRow("dot name of the user's") << ".档案" << "";
}

void TestServices::nameRules()
{
    QFETCH(QString, name);
    QFETCH(QString, problem);
    // An empty result means the name is acceptable; otherwise the result is the full message, with
    // the name quoted in it where a row expects that.
    QCOMPARE(CategoryService::NameProblem(name), problem);
}

void TestServices::codesFollowTheLevel()
{
    AppFixture f;
    CategoryService c(f.db(), f.lawDir());
    QDir().mkpath(f.lawDir());
    // "0" is the parent id of a top-level category, and the parent folder is then empty.
    const TMyData a = c.Add("0", QString(), "甲");
    QCOMPARE(a.TypeCode, QString("01"));
    QCOMPARE(a.RelFolder, QString("甲"));
    QCOMPARE(c.Add("0", QString(), "乙").TypeCode, QString("02"));
    const TMyData child = c.Add(a.RowId, a.RelFolder, "子");
    // A child's code is the parent's code plus two digits, so the first child of 01 gets 0101.
    // After it, NextTypeCode gives 0102 without adding anything.
    QCOMPARE(child.TypeCode, QString("0101"));
    QCOMPARE(child.RelFolder, QString("甲\\子"));
    QVERIFY(QFileInfo(f.lawDir() + "/甲/子").isDir());
    QCOMPARE(c.NextTypeCode(a.RowId), QString("0102"));
}

void TestServices::ninetyNineChildrenAtMost()
{
    AppFixture f;
    CategoryService c(f.db(), f.lawDir());
    // A single sibling with code 99 is enough to fill the level: the next code does not come from
    // counting siblings or from looking for gaps below 99.
    f.addType(0, "满", "99");
    QCOMPARE(c.NextTypeCode("0"), QString());
    QCOMPARE(c.AddProblem("0", "新"), CategoryService::ChildrenFullText());
    // Add enforces the limit itself, so a caller that skips AddProblem is still stopped.
    QVERIFY_THROWS_EXCEPTION(ZError, c.Add("0", QString(), "新"));
    // Only one row was added above, so the expected 2 includes one that the table already held. A
    // 3 would mean that the refused Add left its row behind.
    QCOMPARE(f.rows("select count(*) from LawType").at(0).at(0), QString("2"));
}

void TestServices::addRefusesTakenNamesInAnyCase()
{
    AppFixture f;
    CategoryService c(f.db(), f.lawDir());
    f.addType(0, "Labour Law", "01");
    // The stored name differs only in case and still counts as taken; the message quotes the name
    // as typed, not as stored.
    QCOMPARE(c.AddProblem("0", "LABOUR law"), CategoryService::NameTakenText("LABOUR law"));
    QCOMPARE(c.AddProblem("0", "a/b"), QString("类别名称中不能包含“/”或“\\”！"));
    QCOMPARE(c.AddProblem("0", "Tax"), QString());
}

void TestServices::renameChecksTheNameButKeepsTheCategoryItself()
{
    AppFixture f;
    CategoryService c(f.db(), f.lawDir());
    f.addType(0, "Labour", "01");
    f.addType(0, "Tax", "02");
    // The third argument is the current name. Only the exact same spelling is let through:
    // "LABOUR" for "Labour" differs in case alone and is refused as taken.
    QCOMPARE(c.RenameProblem("0", "Labour", "Labour"), QString());
    QCOMPARE(c.RenameProblem("0", "LABOUR", "Labour"), CategoryService::NameTakenText("LABOUR"));
    QCOMPARE(c.RenameProblem("0", "tax", "Labour"), CategoryService::NameTakenText("tax"));
    QCOMPARE(c.RenameProblem("0", "..", "Labour"), QString("类别名称不能是“.”或“..”！"));
}

// A category whose name holds characters beyond the BMP (one character for SQLite, two UTF-16
// units for Qt) is renamed; every document below keeps a Path that finds its file.
void TestServices::renameCarriesEveryPathOfTheBranch_data()
{
    QTest::addColumn<QString>("oldName");
    QTest::addColumn<QString>("newName");
    QTest::newRow("rare character") << "𠮷" << "新";
    // This name is three characters for SQLite and four units for Qt. Cutting the old prefix from
    // "a😀b\子" in SQL with Qt's length of 4 would also take the backslash and leave "新名子" instead
    // of "新名\子".
    QTest::newRow("emoji inside") << "a😀b" << "新名";
    QTest::newRow("to a rare character") << "旧" << "𠮷𠮷";
    QTest::newRow("ascii") << "Old" << "New";
}

void TestServices::renameCarriesEveryPathOfTheBranch()
{
    QFETCH(QString, oldName);
    QFETCH(QString, newName);
    AppFixture f;
    QDir().mkpath(f.lawDir());
    CategoryService c(f.db(), f.lawDir());
    DocumentService d(f.db(), f.lawDir());
    // Three levels are needed because the paths differ in kind: the top one equals the renamed
    // folder, while the lower ones only begin with it.
    const TMyData top = c.Add("0", QString(), oldName);
    const TMyData child = c.Add(top.RowId, top.RelFolder, "子");
    const TMyData grandchild = c.Add(child.RowId, child.RelFolder, "孙");
    TestSupport::writeFile(LawPaths::join(f.lawDir(), top.RelFolder, "t.txt"), "t");
    TestSupport::writeFile(LawPaths::join(f.lawDir(), child.RelFolder, "a.txt"), "a");
    TestSupport::writeFile(LawPaths::join(f.lawDir(), grandchild.RelFolder, "b.txt"), "b");
    // Record is given just a file name and a folder, so the files were put in place by hand first.
    const QString t = d.Record("t.txt", top.RowId, "", "", "", "", top.RelFolder);
    const QString a = d.Record("a.txt", child.RowId, "", "", "", "", child.RelFolder);
    const QString b = d.Record("b.txt", grandchild.RowId, "", "", "", "", grandchild.RelFolder);

    // The last two arguments are the old and the new relative folder. For a top-level category the
    // new folder is the same as the new name.
    c.Rename(top.RowId, newName, top.RelFolder, newName);

    QCOMPARE(d.Find(t)->path, newName);
    QCOMPARE(d.Find(a)->path, newName + "\\子");
    QCOMPARE(d.Find(b)->path, newName + "\\子\\孙");
    // DocumentFile builds the location from the row, so this fails if either the stored path or
    // the folder on disk was left behind.
    for (const QString &id : {t, a, b}) QVERIFY2(QFileInfo(d.DocumentFile(id)).isFile(), qPrintable(d.DocumentFile(id)));
    QVERIFY(!QFileInfo::exists(f.lawDir() + "/" + oldName));
}

void TestServices::renameThatCannotMoveTheFolderChangesNothing()
{
    AppFixture f;
    QDir().mkpath(f.lawDir());
    CategoryService c(f.db(), f.lawDir());
    const TMyData a = c.Add("0", QString(), "甲");
    // The subfolder matters: a POSIX rename may replace an empty directory, and then the move
    // would succeed instead of failing.
    QDir().mkpath(f.lawDir() + "/乙/leftover"); // a folder of that name is in the way
    QVERIFY_THROWS_EXCEPTION(ZError, c.Rename(a.RowId, "乙", "甲", "乙"));
    // The row must still hold the old name after the throw; otherwise the database would name a
    // folder that was never moved.
    QCOMPARE(f.rows("select Objjc from LawType where ObjID = ?", {a.RowId}).at(0).at(0), QString("甲"));
    QVERIFY(QFileInfo(f.lawDir() + "/甲").isDir());
}

void TestServices::deleteTakesRowsAndFolder()
{
    AppFixture f;
    QDir().mkpath(f.lawDir());
    CategoryService c(f.db(), f.lawDir());
    DocumentService d(f.db(), f.lawDir());
    const TMyData a = c.Add("0", QString(), "甲");
    TestSupport::writeFile(f.lawDir() + "/甲/a.txt", "a");
    d.Record("a.txt", a.RowId, "", "", "", "", a.RelFolder);
    c.Delete(a.RowId, a.RelFolder);
    QCOMPARE(f.rows("select count(*) from LawInfo").at(0).at(0), QString("0"));
    QCOMPARE(f.rows("select count(*) from LawType where ObjID = ?", {a.RowId}).at(0).at(0), QString("0"));
    QVERIFY(!QFileInfo::exists(f.lawDir() + "/甲"));
    // A stored folder that would leave the library is never deleted.
    QDir().mkpath(f.appDir() + "outside");
    // The id matches no category added here, so the folder argument alone is under test. Seen from
    // the library folder it points at the sibling created above, and Delete has to return without
    // throwing.
    c.Delete("999", "..\\outside");
    QVERIFY(QFileInfo(f.appDir() + "outside").isDir());
}

void TestServices::loadTreeMakesFoldersAndKeepsWhatWasRead()
{
    AppFixture f;
    // The rows go straight into the table, so the folders checked below can only come from
    // LoadTree.
    const qint64 a = f.addType(0, "甲", "01");
    f.addType(a, "子", "0101");
    CategoryService c(f.db(), f.lawDir());
    const CategoryService::Tree tree = c.LoadTree();
    QCOMPARE(int(tree.nodes.size()), 2);
    // The parent comes before its child in nodes, and the child's folder is built from the names
    // along the way.
    QCOMPARE(tree.nodes[1].data.RelFolder, QString("甲\\子"));
    QVERIFY(QFileInfo(f.lawDir() + "/甲/子").isDir());

    f.addType(4242, "孤", "0201"); // its parent does not exist
    // The result is passed in because a throw discards the return value. The two good categories
    // must already be in it when the exception leaves LoadTree.
    CategoryService::Tree partial;
    QVERIFY_THROWS_EXCEPTION(ZError, c.LoadTree(&partial));
    QCOMPARE(int(partial.nodes.size()), 2);
}

void TestServices::addCopiesRecordsAndAsksBeforeReplacing()
{
    AppFixture f;
    QDir().mkpath(f.lawDir());
    CategoryService c(f.db(), f.lawDir());
    DocumentService d(f.db(), f.lawDir());
    const TMyData a = c.Add("0", QString(), "甲");
    const QString source = f.appDir() + "in/通知.txt";
    TestSupport::writeFile(source, "first");

    DocumentService::AddRequest r{source, a.RowId, a.RelFolder, "税收", "国务院", "12号", "20060102"};
    int asked = 0;
    // Makes a callback that counts how often it is asked and gives a fixed answer. The count is
    // captured by reference, but ok by copy, because that parameter is gone once answer returns.
    auto answer = [&](bool ok) { return [&asked, ok] { ++asked; return ok; }; };
    const auto added = d.Add(r, answer(true));
    QCOMPARE(int(added.outcome), int(DocumentService::AddOutcome::Added));
    // With no file of that name in the category folder there is nothing to replace, so the
    // question must not be asked.
    QCOMPARE(asked, 0);
    QCOMPARE(TestSupport::readFile(f.lawDir() + "/甲/通知.txt"), QByteArray("first"));
    const auto details = d.Find(added.id);
    QVERIFY(details);
    // Despite its name, this field holds the category's code, here 01 for the first category, not
    // its title.
    QCOMPARE(details->objName, QString("01"));
    QCOMPARE(details->callDate, QString("20060102"));

    TestSupport::writeFile(source, "second");
    QCOMPARE(int(d.Add(r, answer(false)).outcome), int(DocumentService::AddOutcome::Declined));
    QCOMPARE(TestSupport::readFile(f.lawDir() + "/甲/通知.txt"), QByteArray("first"));
    QCOMPARE(int(d.Add(r, answer(true)).outcome), int(DocumentService::AddOutcome::Replaced));
    QCOMPARE(TestSupport::readFile(f.lawDir() + "/甲/通知.txt"), QByteArray("second"));
    // One question came from the declined call and one from the accepted call.
    QCOMPARE(asked, 2);
    // Replacing keeps a single row for the document instead of adding a second.
    QCOMPARE(f.rows("select count(*) from LawInfo").at(0).at(0), QString("1"));
    // No scratch file is left in the category folder.
    QCOMPARE(QDir(f.lawDir() + "/甲").entryList(QDir::Files | QDir::Hidden), QStringList{"通知.txt"});
}

void TestServices::addKeepsTheCategorysOwnFile()
{
    AppFixture f;
    QDir().mkpath(f.lawDir());
    DocumentService d(f.db(), f.lawDir());
    TestSupport::writeFile(f.lawDir() + "/own.txt", "own");
    // The source already lies in the target folder, so source and destination are the same file.
    // The callback would agree to a replacement, yet the content must survive both calls; the
    // second call finds the row and adds none.
    DocumentService::AddRequest r{f.lawDir() + "/own.txt", "0", QString(), "", "", "", ""};
    QCOMPARE(int(d.Add(r, [] { return true; }).outcome), int(DocumentService::AddOutcome::Added));
    QCOMPARE(int(d.Add(r, [] { return true; }).outcome), int(DocumentService::AddOutcome::AlreadyRecorded));
    QCOMPARE(TestSupport::readFile(f.lawDir() + "/own.txt"), QByteArray("own"));
}

// The scratch name does not grow with the document's name: every name the file system takes can
// be added, up to its 255-byte limit.
void TestServices::addTakesAnyNameTheFileSystemTakes_data()
{
    QTest::addColumn<QString>("name");
    // The character takes three bytes in UTF-8, so the sizes are 77 * 3 + 6 = 237, 82 * 3 + 4 =
    // 250 and 83 * 3 + 6 = 255.
    QTest::newRow("237 bytes") << QString(77, QChar(0x901A)) + "ab.txt";
    QTest::newRow("250 bytes") << QString(82, QChar(0x901A)) + ".txt";
    QTest::newRow("255 bytes") << QString(83, QChar(0x901A)) + "ab.txt";
}

void TestServices::addTakesAnyNameTheFileSystemTakes()
{
    QFETCH(QString, name);
    QVERIFY(QFile::encodeName(name).size() <= 255);
    AppFixture f;
    QDir().mkpath(f.lawDir());
    DocumentService d(f.db(), f.lawDir());
    const QString source = f.appDir() + "in/" + name;
    TestSupport::writeFile(source, "长名称");
    // Confirms the setup, so that a failure below cannot come from a source that was never
    // written.
    QVERIFY(QFileInfo(source).isFile());
    const auto added = d.Add({source, "0", QString(), "", "", "", ""}, [] { return true; });
    QCOMPARE(int(added.outcome), int(DocumentService::AddOutcome::Added));
    QCOMPARE(added.storedName, name);
    QCOMPARE(TestSupport::readFile(d.DocumentFile(added.id)), QByteArray("长名称"));
}

void TestServices::deleteRemovesRowAndFileButNeverLeavesTheLibrary()
{
    AppFixture f;
    QDir().mkpath(f.lawDir());
    DocumentService d(f.db(), f.lawDir());
    TestSupport::writeFile(f.lawDir() + "/a.txt", "a");
    TestSupport::writeFile(f.appDir() + "secret.txt", "s");
    const QString a = d.Record("a.txt", "0", "", "", "", "", "");
    // The folder ".." makes this row point at the file beside the library. Deleting it must drop
    // the row but leave that file alone.
    const QString out = d.Record("secret.txt", "0", "", "", "", "", "..");
    d.Delete(a);
    d.Delete(out);
    QVERIFY(!QFileInfo::exists(f.lawDir() + "/a.txt"));
    QVERIFY(QFileInfo::exists(f.appDir() + "secret.txt"));
    QCOMPARE(f.rows("select count(*) from LawInfo").at(0).at(0), QString("0"));
}

void TestServices::branchListIsSelectedByCodePrefix()
{
    AppFixture f;
    DocumentService d(f.db(), f.lawDir());
    // All four documents share the same first argument, so only the code in the last one can tell
    // them apart.
    f.addDoc(1, "a.txt", "", "01");
    f.addDoc(1, "b.txt", "", "0101");
    f.addDoc(1, "c.txt", "", "0201");
    f.addDoc(1, "d.txt", "", "0_");
    QStringList names;
    for (const auto &r : d.ListBranch("01")) names << r.fileName;
    // Sorting keeps the check independent of the order in which ListBranch returns its rows.
    names.sort();
    QCOMPARE(names, (QStringList{"a.txt", "b.txt"}));
    // A null prefix selects every document.
    QCOMPARE(int(d.ListBranch(QString()).size()), 4);
    // Taken as a LIKE pattern, "0_" followed by anything would match all four codes; taken
    // literally it matches only the last one.
    QCOMPARE(int(d.ListBranch("0_").size()), 1); // a "_" in a code is no wildcard
}

ZELVORA_CORE_TEST_MAIN_BOTH_ENGINES(TestServices)
#include "tst_services.moc"
