// The library database: opening without creating, and the statements on a real file.
#include "TestSupport.h"
#include "library/FileStamps.h"
#include "storage/Errors.h"
#include "storage/LawDatabase.h"

#include <QtTest>

// Each test opens its own connection and reads rows through an AdoQuery cursor: a select leaves q
// on its first row, next() moves on, and eof() tells an empty or finished result. Most statements
// come from the LawSql helpers, so the tests check those together with the connection.
class TestDatabase : public QObject {
    Q_OBJECT
    QTemporaryDir tmp;
    // Qt Test runs all slots on one object, so this counter goes on across tests and data rows. It
    // is incremented before each use, so paths start at 1 and no two runs share a file under tmp.
    int n = 0;
    // Opens a fresh empty catalogue of the running pass (a file, or a server database).
    void openFresh(AdoConnection &db)
    {
        TestSupport::openFresh(db, tmp.path() + QStringLiteral("/db%1/Law.mdb").arg(++n));
    }

private slots:
    // The field names differ in letter case from the declared columns (Objjc, ParentID, ObjName),
    // so this also needs the lookup by name to ignore case.
    void suppliedDatabaseHoldsTheTopCategoryOnly()
    {
        AdoConnection db;
        openFresh(db);
        AdoQuery q(db);
        LawSql::selectAllTypes(q);
        QVERIFY(!q.eof());
        QCOMPARE(q.fieldAsString("objjc"), QString("政策法规"));
        QCOMPARE(q.fieldAsInteger("PARENTID"), 0);
        QCOMPARE(q.fieldAsString("OBjName"), QString(""));
        // The end right after the first row proves that the top category is the sole row; the
        // counts and codes expected in later tests build on that.
        q.next();
        QVERIFY(q.eof());
    }

    void openingNeverCreatesADatabase_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("present");
        QTest::newRow("missing") << QByteArray() << false;
        // 43 bytes repeated 100 times give 4300, well past the 100-byte header of an SQLite file,
        // so it is the content that must be refused and not a file too short to hold a header.
        QTest::newRow("not a database") << QByteArray("this is no database file at all, really not").repeated(100) << true;
    }
    void openingNeverCreatesADatabase()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, present);
        if (TestSupport::onServer()) QSKIP("a property of the library file");
        const QString path = tmp.path() + QStringLiteral("/bad%1.mdb").arg(++n);
        if (present) TestSupport::writeFile(path, content);
        AdoConnection db;
        // QFAIL returns from the test, so the checks after the catch are reached when open() has
        // thrown ZDatabaseError.
        try {
            db.open(path);
            QFAIL("opened");
        } catch (const ZDatabaseError &e) {
            QVERIFY(!e.message().isEmpty());
            QVERIFY2(e.message().contains(path), qPrintable(e.message()));
        }
        // SQLite by default creates a missing file when it opens one. The path must therefore
        // still be missing after the failed open, and a file that was there must keep its bytes
        // exactly.
        QCOMPARE(QFileInfo::exists(path), present);
        if (present) QCOMPARE(TestSupport::readFile(path), content);
        QVERIFY(!db.isOpen());
    }

    void apostrophesAndOddTextAreStoredAndFoundUnchanged_data()
    {
        QTest::addColumn<QString>("name");
        // Each name holds a character with a meaning in SQL: a quote can end a literal, a
        // semicolon a statement, and % and _ are LIKE wildcards. They must arrive as plain data in
        // both the insert and the search.
        QTest::newRow("apostrophe") << "O'Brien's 法规";
        QTest::newRow("quotes and semicolon") << "a\"; drop table LawType; --";
        QTest::newRow("percent and underscore") << "100%_x";
        QTest::newRow("backslash") << "a\\b";
    }
    void apostrophesAndOddTextAreStoredAndFoundUnchanged()
    {
        QFETCH(QString, name);
        AdoConnection db;
        openFresh(db);
        AdoQuery q(db);
        LawSql::insertType(q, 0, name, "01");
        LawSql::selectInsertedType(q, 0, name);
        QVERIFY(!q.eof());
        QCOMPARE(q.fieldAsString("Objjc"), name);
        // The same name goes into three text fields of the document, and two of them are read
        // back, so the document statement is tested as well as the one for types.
        LawSql::insertDocument(q, {2, "f.txt", name, name, name, "2006", "P", "01"});
        LawSql::selectDocumentByName(q, 2, "f.txt");
        QVERIFY(!q.eof());
        QCOMPARE(q.fieldAsString("QueryWord"), name);
        QCOMPARE(q.fieldAsString("callunit"), name);
        LawSql::selectAllTypes(q);
        // Two rows are the supplied top category and the type inserted above. The count also shows
        // that LawType still exists after the name containing "drop table" was stored.
        int count = 0;
        for (; !q.eof(); q.next()) ++count;
        QCOMPARE(count, 2);
    }

    void namesCompareIgnoringLetterCase()
    {
        AdoConnection db;
        openFresh(db);
        AdoQuery q(db);
        LawSql::insertType(q, 0, "Labour Law", "01");
        LawSql::selectTypeByName(q, 0, "LABOUR law");
        QVERIFY(!q.eof());
        // The parent is part of the match: the same name asked for under parent 7 finds nothing,
        // although it exists under 0.
        LawSql::selectTypeByName(q, 7, "Labour Law");
        QVERIFY(q.eof());
    }

    void greatestChildCodeAndBranchByPrefix()
    {
        AdoConnection db;
        openFresh(db);
        AdoQuery q(db);
        LawSql::selectGreatestChildCode(q, 0);
        QVERIFY(!q.eof());
        QCOMPARE(q.fieldAsString(0), QString("")); // the top row takes part, sorting first
        // The codes are inserted out of order and end with "010", so neither the last nor the
        // longest-standing row happens to be the greatest.
        for (const char *code : {"01", "0101", "02", "0201", "010"}) {
            LawSql::insertType(q, 0, QString("t") + code, code);
            LawSql::insertDocument(q, {1, QString("d%1.txt").arg(code), "", "", "", "", "", code});
        }
        // Compared as text, a prefix sorts before what extends it: "" < "01" < "010" < "0101" <
        // "02" < "0201". The last of these is the answer.
        LawSql::selectGreatestChildCode(q, 0);
        QCOMPARE(q.fieldAsString(0), QString("0201"));

        // The lambda reuses q, so each call replaces the rows of the one before. Sorting the names
        // makes the comparison independent of the order in which the statement returns them.
        auto listed = [&](const QString &code) {
            QStringList out;
            LawSql::selectDocumentsByCode(q, code);
            for (; !q.eof(); q.next()) out << q.fieldAsString("FileName");
            out.sort();
            return out;
        };
        // The match is a plain text prefix, not a step of two digits, so "010" belongs to "01"
        // too. In the sorted list "d01.txt" comes before "d010.txt" because "." sorts before "0".
        QCOMPARE(listed("01"), QStringList({"d01.txt", "d010.txt", "d0101.txt"}));
        QCOMPARE(listed("02"), QStringList({"d02.txt", "d0201.txt"}));
        // Every code begins with the empty text, so an empty prefix lists all five documents.
        QCOMPARE(listed("").size(), 5);
        QCOMPARE(listed("0_"), QStringList()); // "_" is no wildcard here
    }

    void valuesReadAsText()
    {
        AdoConnection db;
        openFresh(db);
        AdoQuery q(db);
        LawSql::insertDocument(q, {0, "a.txt", "", "", "", "", "", ""});
        // The file name was stored as "a.txt" and is asked for in capitals, so documents, like
        // types, are found without regard to letter case.
        LawSql::selectDocumentByName(q, 0, "A.TXT");
        QVERIFY(!q.eof());
        QCOMPARE(q.fieldAsString("ParentID"), QString("0"));
        QCOMPARE(q.fieldAsString("ID"), QString("1"));
        QCOMPARE(q.fieldAsString("CallDate"), QString(""));
        // An unknown column must throw; returning empty text would make a misspelled name look
        // like an empty field, such as CallDate just above.
        QVERIFY_THROWS_EXCEPTION(ZDatabaseError, q.fieldAsString("NoSuchColumn"));
    }

    void renamedFolderIsCarriedIntoTheWholeBranch()
    {
        AdoConnection db;
        openFresh(db);
        AdoQuery q(db);
        // The first three paths are the folder itself and what lies beneath it. "AB" merely begins
        // with the same letter, and in "X\A" the name is not at the start, so both must stay. A
        // match needs the whole path to be "A" or to begin with "A\".
        const QStringList paths = {"A", "A\\B", "A\\B\\C", "AB", "X\\A"};
        for (const QString &p : paths) LawSql::insertDocument(q, {1, p + ".txt", "", "", "", "", p, ""});
        LawSql::renameDocumentFolders(q, "A", "新");
        QStringList got;
        // Each document is looked up by its own file name, which the renaming leaves alone, so got
        // keeps the order of paths and can be compared entry by entry.
        for (const QString &p : paths) {
            LawSql::selectDocumentByName(q, 1, p + ".txt");
            got << q.fieldAsString("Path");
        }
        QCOMPARE(got, QStringList({"新", "新\\B", "新\\B\\C", "AB", "X\\A"}));
    }

    // A library file of the first version (with or without its version table) is brought up to
    // this program's schema when opened, its rows unchanged, and a copy of it as it was is kept.
    void olderFileIsUpgradedWithACopyKept_data()
    {
        QTest::addColumn<bool>("versionTable");
        QTest::newRow("version 1") << true;
        // A file without ZvSchema counts as version 1 as well: both rows expect the same copy,
        // named ".bak-1".
        QTest::newRow("before versions were kept") << false;
    }
    void olderFileIsUpgradedWithACopyKept()
    {
        if (TestSupport::onServer()) QSKIP("a library file's upgrade; the server's runs through zelvora-mkdb --server");
        QFETCH(bool, versionTable);
        const QString file = tmp.path() + QStringLiteral("/old%1/Law.mdb").arg(++n);
        QDir().mkpath(QFileInfo(file).absolutePath());
        {
            // The raw connection lives in its own block because removeDatabase() needs every
            // QSqlDatabase and QSqlQuery using that name to be gone first.
            QSqlDatabase raw = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("raw"));
            raw.setDatabaseName(file);
            QVERIFY(raw.open());
            QSqlQuery q(raw);
            QVERIFY(q.exec("create table LawType (ObjID integer primary key autoincrement, ParentID integer not null default 0,"
                           " ObjType integer not null default 1, Objjc text collate nocase not null default '',"
                           " ObjName text collate nocase not null default '')"));
            QVERIFY(q.exec("create table LawInfo (ID integer primary key autoincrement, ParentID integer not null default 0,"
                           " FileName text collate nocase not null default '', QueryWord text collate nocase not null default '',"
                           " CallUnit text collate nocase not null default '', CallCode text collate nocase not null default '',"
                           " CallDate text collate nocase not null default '', Path text collate nocase not null default '',"
                           " ObjName text collate nocase not null default '')"));
            // Autoincrement numbers the rows from 1, so this one becomes ObjID 1, the next names
            // it as its parent and becomes 2, and the document is filed under 2.
            QVERIFY(q.exec("insert into LawType (ParentID, ObjType, Objjc, ObjName) values (0, 0, '政策法规', '')"));
            QVERIFY(q.exec("insert into LawType (ParentID, ObjType, Objjc, ObjName) values (1, 1, '税务', '01')"));
            QVERIFY(q.exec("insert into LawInfo (ParentID, FileName, QueryWord, CallUnit, CallCode, CallDate, Path, ObjName)"
                           " values (2, '通知.Html', '税收', '国务院', '国发〔2024〕1号', '20240305', '税务', '01')"));
            if (versionTable) {
                QVERIFY(q.exec("create table ZvSchema (Version integer not null)"));
                QVERIFY(q.exec("insert into ZvSchema (Version) values (1)"));
            }
            // Replacing q with an empty query releases its statement before the connection closes.
            q = QSqlQuery();
            raw.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("raw"));
        const QByteArray before = TestSupport::readFile(file);
        const QString backup = file + QStringLiteral(".bak-1");
        // The first round performs any upgrade. The second opens a file that is already current
        // and must find the same version and the same row.
        for (int round = 0; round < 2; ++round) {
            AdoConnection db;
            db.open(file);
            QCOMPARE(db.schemaVersion(), AdoConnection::kSchemaVersion);
            AdoQuery q(db);
            LawSql::selectDocument(q, 1);
            QVERIFY(!q.eof());
            QCOMPARE(q.fieldAsString("CallCode"), QString("国发〔2024〕1号"));
            QCOMPARE(q.fieldAsString("Path"), QString("税务"));
        }
        if (AdoConnection::kSchemaVersion == 1) {
            // Nothing to upgrade: the file is left as it was, and no copy is made.
            QVERIFY(!QFileInfo::exists(backup));
            QCOMPARE(TestSupport::readFile(file), before);
            return;
        }
        QVERIFY(QFileInfo::exists(backup));
        AdoConnection kept;
        kept.open(backup, 10000, false);
        AdoQuery q(kept);
        // Reading a row out of the copy shows that it is a usable database holding the data, not
        // just a file of the right name.
        q.open(QStringLiteral("select count(*) from LawInfo where CallUnit = '国务院'"));
        QCOMPARE(q.fieldAsString(0), QString("1"));
        QDir folder(QFileInfo(file).absolutePath());
        // No file with ".zelvora-" in its name may be left beside the library. QDir::Hidden is
        // needed because names that begin with a dot are otherwise not listed.
        QCOMPARE(folder.entryList(QDir::Files | QDir::Hidden).filter(QStringLiteral(".zelvora-")), QStringList());
    }

    // An older catalogue (a file of version 4; the server's of the version before the file stamps)
    // is brought up to this version with every row kept; its documents have no stamps yet, and a
    // deleted document takes its stamp along.
    void olderCatalogueGainsFileStampsKeepingItsRows()
    {
        const QString file = tmp.path() + QStringLiteral("/v4-%1/Law.mdb").arg(++n);
        QDir().mkpath(QFileInfo(file).absolutePath());
        // Both branches call this inside a transaction, before the upgrade. The document IDs are
        // given explicitly as 1 to 3 because the checks below address documents by number.
        const auto fill = [](AdoConnection &c) {
            AdoQuery q(c);
            q.exec(QStringLiteral("insert into LawType (ParentID, ObjType, Objjc, ObjName) values (1, 1, '税务', '01')"));
            for (int i = 1; i <= 3; ++i)
                q.exec(QStringLiteral("insert into LawInfo (ID, ParentID, FileName, QueryWord, CallUnit, CallCode, CallDate, Path, ObjName)"
                                      " values (?, 2, ?, '税收', '国务院', ?, '20240305', '税务', '01')"),
                       {i, QStringLiteral("通知%1.txt").arg(i), QStringLiteral("国发〔2024〕%1号").arg(i)});
            // Document 1 is marked as changed by document 2. Deleting document 2 at the end must
            // clear this reference.
            q.exec(QStringLiteral("insert into LawValidity (ID, State, Since, ChangedBy) values (1, 2, '20240101', 2)"));
        };
        AdoConnection db;
        if (TestSupport::onServer()) {
            TestSupport::openFresh(db, file);
            // The server's catalogue as the version before the stamps left it, with rows.
            db.inTransaction([&] {
                // The trigger goes before the function, since a function that a trigger still uses
                // cannot be dropped.
                db.execDirect(QStringLiteral("drop trigger LawFileStampGone on LawInfo"));
                db.execDirect(QStringLiteral("drop function zv_file_stamp_gone()"));
                db.execDirect(QStringLiteral("drop table LawFileStamp"));
                // And what the later steps added (the recycle bin's tables).
                db.execDirect(QStringLiteral("drop table ZvBinDocument"));
                db.execDirect(QStringLiteral("drop table ZvBin"));
                // The version number must go back along with the tables; otherwise the next open
                // would take the catalogue for current and not add them again.
                db.execDirect(QStringLiteral("update ZvSchema set Version = 5"));
                fill(db);
            });
            // Opened again, as a clerk's program opens it: brought up to date.
            const QStringList again = TestSupport::catalogueArguments(db, file);
            // The arguments were fetched while db was still open. openSame() then returns to this
            // catalogue, where openFresh() would give an empty one without the rows just filled
            // in.
            db.close();
            TestSupport::openSame(db, again);
        } else {
            // Made as version 4 made it: the first version's tables, then the steps up to 4.
            {
                QSqlDatabase raw = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("v4"));
                raw.setDatabaseName(file);
                QVERIFY(raw.open());
                QSqlQuery q(raw);
                QVERIFY(q.exec("create table LawType (ObjID integer primary key autoincrement, ParentID integer not null default 0,"
                               " ObjType integer not null default 1, Objjc text collate nocase not null default '',"
                               " ObjName text collate nocase not null default '')"));
                QVERIFY(q.exec("create table LawInfo (ID integer primary key autoincrement, ParentID integer not null default 0,"
                               " FileName text collate nocase not null default '', QueryWord text collate nocase not null default '',"
                               " CallUnit text collate nocase not null default '', CallCode text collate nocase not null default '',"
                               " CallDate text collate nocase not null default '', Path text collate nocase not null default '',"
                               " ObjName text collate nocase not null default '')"));
                QVERIFY(q.exec("insert into LawType (ParentID, ObjType, Objjc, ObjName) values (0, 0, '政策法规', '')"));
                QVERIFY(q.exec("create table ZvSchema (Version integer not null)"));
                // The number says 4 while the tables are still those of the first version. The
                // next block applies the steps up to 4, so that tables and number agree before the
                // real upgrade.
                QVERIFY(q.exec("insert into ZvSchema (Version) values (4)"));
                q = QSqlQuery();
                raw.close();
            }
            QSqlDatabase::removeDatabase(QStringLiteral("v4"));
            {
                AdoConnection v4;
                // This open must leave the file at version 4; if it upgraded the file, db.open()
                // below would have nothing to do and no ".bak-4" would appear.
                v4.open(file, 10000, false);
                v4.inTransaction([&] {
                    for (const LawSql::SchemaStep &step : LawSql::schemaSteps())
                        if (step.to <= 4) step.apply(v4);
                    fill(v4);
                });
            }
            db.open(file);
            // The copy is named after the version the file had before the upgrade, here 4, as it
            // was 1 in the test above.
            QVERIFY(QFileInfo::exists(file + QStringLiteral(".bak-4")));
        }
        QCOMPARE(db.schemaVersion(), AdoConnection::kSchemaVersion);
        AdoQuery q(db);
        q.open(QStringLiteral("select ID, CallCode from LawInfo order by ID"));
        QStringList codes;
        for (; !q.eof(); q.next()) codes << q.fieldAsString(0) + ":" + q.fieldAsString(1);
        QCOMPARE(codes, (QStringList{"1:国发〔2024〕1号", "2:国发〔2024〕2号", "3:国发〔2024〕3号"}));
        q.open(QStringLiteral("select ID, State, Since, ChangedBy from LawValidity"));
        QVERIFY(!q.eof());
        QCOMPARE(q.fieldAsString(2), QString("20240101"));
        q.open(QStringLiteral("select count(*) from LawFileStamp"));
        QCOMPARE(q.fieldAsString(0), QString("0"));
        // The new table works, and a deleted document's stamp goes with its row.
        db.inTransaction([&] {
            // The pair holds size and modification time, and the digest is optional: document 3
            // gets a stamp without one. The stamp of document 3 is there to show that the deletion
            // below removes no more than its own.
            FileStamps::Put(db, 2, {123, 456789}, QStringLiteral("ab12"));
            FileStamps::Put(db, 3, {7, 8});
        });
        q.open(QStringLiteral("select ID, Size, MTime, Digest from LawFileStamp order by ID"));
        QCOMPARE(q.fieldAsString(1) + "/" + q.fieldAsString(2) + "/" + q.fieldAsString(3), QString("123/456789/ab12"));
        // One deletion sets off two effects: the stamp of document 2 disappears, and ChangedBy of
        // document 1, which pointed to it, is emptied.
        q.exec(QStringLiteral("delete from LawInfo where ID = 2"));
        q.open(QStringLiteral("select ID from LawFileStamp"));
        QCOMPARE(q.fieldAsString(0), QString("3"));
        q.next();
        QVERIFY(q.eof());
        q.open(QStringLiteral("select ChangedBy from LawValidity where ID = 1"));
        QCOMPARE(q.fieldAsString(0), QString()); // the older trigger still holds
    }

    void transactionRollsBackOnError()
    {
        AdoConnection db;
        openFresh(db);
        AdoQuery q(db);
        try {
            // The first statement succeeds and the second fails on a missing table. The exception
            // has to leave inTransaction() to reach the catch, and the insert before it must be
            // undone on the way.
            db.inTransaction([&] {
                LawSql::insertType(q, 0, "kept?", "01");
                q.exec("insert into NoSuchTable values (1)");
            });
            QFAIL("no error");
        } catch (const ZDatabaseError &) {
        }
        // The query is used again on the same connection, so a failed transaction must also leave
        // that connection fit for further statements.
        LawSql::selectTypeByName(q, 0, "kept?");
        QVERIFY(q.eof());
    }
};

// The tests run against a library file and a server database; TestSupport::onServer() tells them
// which. The moc file is included below because the Q_OBJECT class is defined in a .cpp file.
ZELVORA_CORE_TEST_MAIN_BOTH_ENGINES(TestDatabase)
#include "tst_database.moc"
