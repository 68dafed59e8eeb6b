// Moving the library to another folder: the copy-and-switch rule on real folders, the merging
// copy behind it, the folder picker, and the whole command through the real main window.
#include "TestSupport.h"

#include "app/FrmLawMain.h"
#include "categories/ui/CategoryTreePane.h"
#include "library/ui/DocumentListPane.h"
#include "location/ui/LocationCommand.h"
#include "search/ui/SearchCommands.h"
#include "viewer/ui/ViewerPane.h"
#include "viewer/ui/UiDocumentView.h"
#include "widgets/Styled.h"
#include "library/ui/UiLawListView.h"
#include "location/LocationService.h"
#include "location/ui/FrmDir.h"
#include "location/ui/UiFolderTree.h"
#include "search/ContentIndex.h"
#include "storage/Errors.h"
#include "storage/FolderOps.h"
#include "storage/IniFile.h"
#include "storage/TextCodec.h"
#include "viewer/ui/UiPageScheme.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>
#include <QWebEngineView>
#include <QtTest>

#include <unistd.h>

using TestSupport::AppFixture;
using TestSupport::findNode;
using TestSupport::readFile;
using TestSupport::writeFile;

using Outcome = LocationService::Outcome;

namespace {

// Checks moving a library to another folder at three depths: the LocationService rule on temporary
// folders, the merging copy and the picker dialog by themselves, and the whole command started
// from its button in a main window. A typed path is trimmed, checked, asked about and copied to,
// and the settings file is written last; a stop at an earlier step has to leave the old folder in
// use. Snapshots taken before and after show that a tree did not change. The slots build their own
// temporary folders, so they do not depend on each other's order.
const QString kCopyQuestion = QStringLiteral("政策法规文件存储路径已经改变，要将原来的文档也一起复制到目标路径下吗？");

// Every entry below `root` with its content ("d" for a folder, "l:<target>" for a link), so that
// a test can tell that a tree stayed exactly as it was.
QMap<QString, QByteArray> snapshot(const QString &root)
{
    // A QMap keeps its keys sorted, so two snapshots compare equal whatever order the directory
    // iterator delivers the entries in.
    QMap<QString, QByteArray> out;
    // Hidden and System bring in dot files and broken links, which a plain listing leaves out;
    // without them a stray entry could go unnoticed. Links to folders are listed but not entered,
    // as FollowSymlinks is not given.
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        // Cuts the root and its separator: with root "/tmp/x", the path "/tmp/x/a/b.txt" becomes
        // "a/b.txt". The root must therefore be passed without a trailing separator, or the first
        // letter of each name would be lost.
        const QString rel = path.mid(root.size() + 1);
        // Links have to be tested first, since isDir() follows a link: one to a folder would
        // otherwise be recorded as "d" and its target would be lost.
        if (info.isSymLink())
            out[rel] = "l:" + QFile::encodeName(info.symLinkTarget());
        else if (info.isDir())
            out[rel] = "d";
        else
            out[rel] = readFile(path);
    }
    return out;
}

// An old library: a document at the top with its page, a category with a subcategory, and a
// companion folder.
void makeLibrary(const QString &lib)
{
    // Four files and one empty folder. The counts expected further down rest on this, such as 4
    // files in the progress and 3 copied when one is kept, so an added file means adjusting them.
    writeFile(lib + "/总则.htm", "<p>old top</p>");
    writeFile(lib + "/总则.files/image001.png", "png");
    writeFile(lib + "/法规/条例.txt", "regulation");
    writeFile(lib + "/法规/地方/办法.htm", "<p>local</p>");
    QDir().mkpath(lib + "/空类别");
}

// The rule over folders in a temporary place; records the questions it was asked.
struct Mover {
    // Tests fill these two by position, as in Mover m{lib, settings}, and leave the rest at their
    // defaults. Their order must stay, because both are QStrings and a swap would still compile.
    QString lib, settings;
    QStringList asked;
    bool answer = true;

    LocationService service() const { return LocationService(lib, settings); }
    LocationService::MoveResult move(const QString &typed, const FolderOps::CopyProgressDetail &progress = {})
    {
        // The typed text is passed on as it is, so trimming is left to the service. The question
        // is recorded before the answer is given, which lets a test tell "not asked" from "asked
        // and declined".
        return service().Move(
            typed,
            [this](const QString &q) {
                asked << q;
                return answer;
            },
            progress);
    }
    QString storedLawDir() const { return IniFile::readString(settings, "Config", "LawDir", "<none>"); }
};

} // namespace

class TestLocation : public QObject {
    Q_OBJECT

private slots:
    // ---- the rule -------------------------------------------------------------------------

    void chosenFolder_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("chosen");
        QTest::newRow("plain") << "/srv/法规" << "/srv/法规";
        QTest::newRow("trailing separator") << "/srv/法规/" << "/srv/法规";
        // One separator is taken off, not the whole run: "/srv/法规//" ends as "/srv/法规/".
        QTest::newRow("only one separator goes") << "/srv/法规//" << "/srv/法规/";
        // The blanks have to go before the separator. With the steps swapped, the slash would
        // still be followed by " \t" when looked for, and would stay in the result.
        QTest::newRow("blanks around") << "  /srv/法规/ \t" << "/srv/法规";
        // Here the separator is the whole path; taking it off would turn the root into an empty
        // choice.
        QTest::newRow("root stays") << "/" << "/";
        QTest::newRow("empty") << "" << "";
        QTest::newRow("blanks only") << "   " << "";
        QTest::newRow("one letter") << "x" << "x";
    }
    void chosenFolder()
    {
        QFETCH(QString, typed);
        QFETCH(QString, chosen);
        QCOMPARE(LocationService::ChosenFolder(typed), chosen);
    }

    // The current folder again, however it is spelt: nothing is asked, copied or written.
    void sameFolderChangesNothing_data()
    {
        QTest::addColumn<QString>("typed"); // "<lib>" stands for the library folder
        QTest::newRow("itself") << "<lib>";
        QTest::newRow("trailing separator") << "<lib>/";
        // The whole path is put in capitals. On a file system that tells case apart no such folder
        // exists, so the match has to come from comparing the spelling and not from looking the
        // folder up.
        QTest::newRow("other letter case") << "<LIB>";
        QTest::newRow("other case and separator, blanks") << "  <LIB>/  ";
        QTest::newRow("doubled separator inside") << "<parent>//Law";
        QTest::newRow("through ..") << "<lib>/法规/..";
        QTest::newRow("through a link") << "<link>";
    }
    void sameFolderChangesNothing()
    {
        QFETCH(QString, typed);
        QTemporaryDir tmp;
        Mover m{tmp.path() + "/Law", tmp.path() + "/LawConfig.ini"};
        makeLibrary(m.lib);
        QVERIFY(QFile::link(m.lib, tmp.path() + "/link"));
        // QString::replace tells case apart by default, so "<lib>" and "<LIB>" are two separate
        // marks and the order of these calls does not matter.
        typed.replace("<lib>", m.lib).replace("<LIB>", m.lib.toUpper()).replace("<parent>", tmp.path())
            .replace("<link>", tmp.path() + "/link");
        const auto before = snapshot(tmp.path());

        QVERIFY(m.service().IsCurrent(typed));
        QCOMPARE(m.service().ChoiceProblem(typed), QString());
        const auto r = m.move(typed);
        QCOMPARE(r.outcome, Outcome::Unchanged);
        // The result carries the folder in its stored spelling, not in the typed one, so a choice
        // in other letter case does not change how the path is written afterwards.
        QCOMPARE(r.lawDirPath, m.lib);
        QVERIFY(r.notice.isEmpty());
        QVERIFY(m.asked.isEmpty());
        // No settings file was made in this test, so its absence proves that nothing was written,
        // not even the same value again.
        QVERIFY(!QFileInfo::exists(m.settings));
        QCOMPARE(snapshot(tmp.path()), before);
    }

    void declinedCopyKeepsEverything()
    {
        QTemporaryDir tmp;
        Mover m{tmp.path() + "/Law", tmp.path() + "/LawConfig.ini"};
        makeLibrary(m.lib);
        writeFile(m.settings, "[Config]\r\nLawDir=" + Gbk::fromUnicode(m.lib) + "\r\nCallUnit=甲,乙\r\n");
        // The target exists beforehand and lies inside the snapshot, so a single file copied
        // before the answer was heeded would show up as a difference.
        QDir().mkpath(tmp.path() + "/新库");
        const auto before = snapshot(tmp.path());
        m.answer = false;

        const auto r = m.move(tmp.path() + "/新库/");
        QCOMPARE(m.asked, QStringList{kCopyQuestion});
        QCOMPARE(r.outcome, Outcome::Declined);
        QCOMPARE(r.lawDirPath, m.lib);
        QVERIFY(r.notice.isEmpty());
        QCOMPARE(snapshot(tmp.path()), before); // settings file included
    }

    // The copy lands at the same relative places, keeps what the new folder held, and only then
    // is the setting written; the old library stays as it was.
    void moveCopiesKeepsAndSwitches()
    {
        QTemporaryDir tmp;
        Mover m{tmp.path() + "/Law", tmp.path() + "/LawConfig.ini"};
        makeLibrary(m.lib);
        writeFile(m.settings, "[Config]\r\nOpenIndex=2\r\nCallUnit=" + Gbk::fromUnicode("甲,乙") + "\r\n");
        // Written before the snapshot of the old library, so it belongs to what must remain there.
        // It must not reach the target, and the file counts below leave it out as well.
        writeFile(m.lib + "/" + FullText::ContentIndex::FolderName() + "/content.db", "the old place's index");
        const QString target = tmp.path() + "/新的 法规库";
        writeFile(target + "/总则.htm", "<p>kept</p>");           // a file at the top is not overwritten
        writeFile(target + "/法规/自有.txt", "the user's own file"); // a folder of that name is merged
        const auto oldBefore = snapshot(m.lib);

        QList<FolderOps::CopyProgressInfo> calls;
        // The callback returns true to go on; the cancelling tests return false. The typed path
        // here has blanks outside its trailing separator, so both have to be removed to arrive at
        // target.
        const auto r = m.move("  " + target + "/ ", [&](const FolderOps::CopyProgressInfo &i) {
            calls << i;
            return true;
        });
        QCOMPARE(m.asked, QStringList{kCopyQuestion});
        QCOMPARE(r.outcome, Outcome::Moved);
        QCOMPARE(r.lawDirPath, target);
        QVERIFY(r.notice.isEmpty());
        QVERIFY(r.report.complete());
        QCOMPARE(r.report.filesCopied, qint64(3)); // all but the kept page

        QCOMPARE(readFile(target + "/总则.htm"), QByteArray("<p>kept</p>"));
        QCOMPARE(readFile(target + "/总则.files/image001.png"), QByteArray("png"));
        QCOMPARE(readFile(target + "/法规/条例.txt"), QByteArray("regulation"));
        QCOMPARE(readFile(target + "/法规/地方/办法.htm"), QByteArray("<p>local</p>"));
        QCOMPARE(readFile(target + "/法规/自有.txt"), QByteArray("the user's own file"));
        QVERIFY(QFileInfo(target + "/空类别").isDir());
        // A merge that put the source folder inside the existing one, instead of joining their
        // contents, would create this path.
        QVERIFY(!QFileInfo::exists(target + "/法规/法规"));
        QVERIFY(!QFileInfo::exists(target + "/" + FullText::ContentIndex::FolderName())); // made anew there
        QCOMPARE(snapshot(m.lib), oldBefore);

        // "LawDir" in GBK, the other keys kept.
        QCOMPARE(m.storedLawDir(), target);
        const QByteArray ini = readFile(m.settings);
        // The raw bytes are checked besides the value read back, because a reader and a writer
        // that agreed on some other encoding would pass the check above.
        QVERIFY(ini.contains("LawDir=" + Gbk::fromUnicode(target) + "\r\n"));
        QVERIFY(ini.contains("OpenIndex=2"));
        QVERIFY(ini.contains("CallUnit=" + Gbk::fromUnicode("甲,乙")));

        // Progress in files and bytes: from nothing to everything, never backwards.
        QVERIFY(calls.size() >= 2);
        QCOMPARE(calls.first().bytesDone, qint64(0));
        QCOMPARE(calls.first().filesDone, qint64(0));
        // Progress counts the page that was kept as well: 4 files are gone through, while
        // filesCopied is 3. Without that the display would end at 3 / 4 although the work is
        // complete.
        QCOMPARE(calls.first().filesTotal, qint64(4));
        QCOMPARE(calls.last().filesDone, qint64(4));
        QCOMPARE(calls.last().bytesDone, calls.last().bytesTotal);
        for (int i = 1; i < calls.size(); ++i) {
            // Equal values are allowed, since two reports in a row may differ in just one of the
            // two counts, as when bytes advance inside a large file.
            QVERIFY(calls[i].bytesDone >= calls[i - 1].bytesDone);
            QVERIFY(calls[i].filesDone >= calls[i - 1].filesDone);
        }
    }

    // A folder that holds the library, or lies inside it, is refused before anything is asked or
    // copied.
    void nestedFolderRefused_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("notice");
        const QString inside = "目标路径“%1”位于原来的存放路径“%2”之内，文档不能复制到它自己里面，请选择其他路径。";
        // Here %2 stands before %1. QString::arg fills places by number, so one call with the
        // chosen path first and the library second serves both sentences.
        const QString around = "原来的存放路径“%2”位于目标路径“%1”之内，请选择其他路径。";
        QTest::newRow("category folder inside") << "<lib>/法规" << inside;
        // Neither of the two last folders exists, so the refusal cannot depend on the target being
        // there to look up. The snapshot afterwards confirms that the check did not create them.
        QTest::newRow("missing folder inside") << "<lib>/新/更深" << inside;
        QTest::newRow("inside, other spelling") << "<parent>//Law/./法规/" << inside;
        QTest::newRow("inside through a link") << "<link>/法规" << inside;
        QTest::newRow("the parent folder") << "<parent>" << around;
        QTest::newRow("the root") << "/" << around;
    }
    void nestedFolderRefused()
    {
        QFETCH(QString, typed);
        QFETCH(QString, notice);
        QTemporaryDir tmp;
        Mover m{tmp.path() + "/Law", tmp.path() + "/LawConfig.ini"};
        makeLibrary(m.lib);
        QVERIFY(QFile::link(m.lib, tmp.path() + "/link"));
        typed.replace("<lib>", m.lib).replace("<parent>", tmp.path()).replace("<link>", tmp.path() + "/link");
        const auto before = snapshot(tmp.path());

        // The notice quotes the choice after trimming but otherwise as typed:
        // "<parent>//Law/./法规/" is shown without its last slash, yet still with "//" and "/./" in
        // it.
        const QString chosen = LocationService::ChosenFolder(typed);
        // The call with two arguments fills both places in one pass, so a path that happened to
        // contain "%2" would not be filled again.
        const QString expected = notice.arg(chosen, m.lib);
        QCOMPARE(m.service().ChoiceProblem(typed), expected);
        const auto r = m.move(typed);
        QCOMPARE(r.outcome, Outcome::Refused);
        QCOMPARE(r.notice, expected);
        QCOMPARE(r.lawDirPath, m.lib);
        QVERIFY(m.asked.isEmpty());
        QCOMPARE(snapshot(tmp.path()), before);
    }

    // Paths that could not come back from the settings file as they went in, or that are no
    // folder, are refused too.
    void unusablePathRefused_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("notice");
        QTest::newRow("relative") << "法规库" << "路径“法规库”不是完整的路径，请输入以“/”开头的完整路径。";
        QTest::newRow("home shorthand") << "~/法规库" << "路径“~/法规库”不是完整的路径，请输入以“/”开头的完整路径。";
        QTest::newRow("outside GBK") << "<parent>/库😀"
                                     << "路径“<parent>/库😀”含有设置文件中无法保存的字符（或者太长），请选择其他路径。";
        // A settings entry occupies one line, so a path with a line end in it would be cut off
        // there when read back.
        QTest::newRow("line end") << "<parent>/a\nb"
                                  << "路径“<parent>/a\nb”含有设置文件中无法保存的字符（或者太长），请选择其他路径。";
        QTest::newRow("a file") << "<parent>/文件.txt" << "“<parent>/文件.txt”是一个文件，不是文件夹，请选择其他路径。";
        QTest::newRow("empty") << "  " << "请输入法规文件的存放路径。";
    }
    void unusablePathRefused()
    {
        QFETCH(QString, typed);
        QFETCH(QString, notice);
        QTemporaryDir tmp;
        Mover m{tmp.path() + "/Law", tmp.path() + "/LawConfig.ini"};
        makeLibrary(m.lib);
        writeFile(tmp.path() + "/文件.txt", "x");
        typed.replace("<parent>", tmp.path());
        notice.replace("<parent>", tmp.path());
        QCOMPARE(m.service().ChoiceProblem(typed), notice);
        const auto r = m.move(typed);
        // Blank text gets a notice from ChoiceProblem, but Move may also report it as Unchanged,
        // so both outcomes are accepted for that row. The other rows must be Refused, and in
        // either case nothing is asked or written.
        QVERIFY(r.outcome == Outcome::Refused || (typed.trimmed().isEmpty() && r.outcome == Outcome::Unchanged));
        QVERIFY(m.asked.isEmpty());
        QVERIFY(!QFileInfo::exists(m.settings));
    }

    void tooLongForTheSettingsFile()
    {
        QTemporaryDir tmp;
        const LocationService s(tmp.path() + "/Law", tmp.path() + "/LawConfig.ini");
        // With the leading slash this is one character more than kMaxValueChars and has to be
        // refused. The path two lines below has kMaxValueChars - 1 characters and has to pass; the
        // length exactly at the limit is not tested.
        const QString longPath = "/" + QString(IniFile::kMaxValueChars, QLatin1Char('a'));
        QVERIFY(s.ChoiceProblem(longPath).contains("无法保存"));
        QCOMPARE(s.ChoiceProblem("/" + QString(IniFile::kMaxValueChars - 2, QLatin1Char('a'))), QString());
    }

    // Something that could not be copied: the notice names it, the old folder stays in use and
    // nothing is written. A file in a category folder's place fails for root too.
    void incompleteCopyKeepsOldFolder()
    {
        QTemporaryDir tmp;
        Mover m{tmp.path() + "/Law", tmp.path() + "/LawConfig.ini"};
        makeLibrary(m.lib);
        const QString target = tmp.path() + "/新库";
        writeFile(target + "/法规", "a file where the category folder goes");
        writeFile(target + "/总则.files", "a file where the companion folder goes");
        QDir().mkpath(target + "/空类别");
        const auto oldBefore = snapshot(m.lib);

        const auto r = m.move(target);
        QCOMPARE(m.asked, QStringList{kCopyQuestion});
        QCOMPARE(r.outcome, Outcome::Incomplete);
        QCOMPARE(r.lawDirPath, m.lib);
        // Compared as sets, because the folders are read in no fixed order. A blocked folder is
        // listed once by its own name, without the files beneath it: the two files under 法规 do not
        // appear, so the notice speaks of 2 entries.
        QCOMPARE(QSet<QString>(r.report.failed.begin(), r.report.failed.end()),
                 QSet<QString>({m.lib + "/法规", m.lib + "/总则.files"}));
        QVERIFY(r.notice.startsWith(QString("有 2 个文件或文件夹没能复制到“%1”，法规文件存放路径没有改变，仍为“%2”：\n")
                                        .arg(target, m.lib)));
        QVERIFY(r.notice.contains("\n法规"));
        QVERIFY(r.notice.contains("\n总则.files"));
        // Of the four files the image and the two under 法规 are blocked, which leaves the page at
        // the top as the one copied file.
        QVERIFY(r.notice.endsWith(QString("已经复制的 1 个文件留在“%1”中。").arg(target)));
        QVERIFY(!QFileInfo::exists(m.settings));
        QCOMPARE(snapshot(m.lib), oldBefore);
        QCOMPARE(readFile(target + "/法规"), QByteArray("a file where the category folder goes"));
        QCOMPARE(readFile(target + "/总则.htm"), QByteArray("<p>old top</p>"));
    }

    void unreadableFileKeepsOldFolder()
    {
        if (::geteuid() == 0) QSKIP("root reads every file; the occupied-place case covers root");
        QTemporaryDir tmp;
        Mover m{tmp.path() + "/Law", tmp.path() + "/LawConfig.ini"};
        makeLibrary(m.lib);
        const QString secret = m.lib + "/法规/锁定.txt";
        writeFile(secret, "locked");
        // With the owner's read permission gone, opening the file for the copy fails although it
        // can still be listed.
        QVERIFY(QFile::setPermissions(secret, QFileDevice::WriteOwner));
        const QString target = tmp.path() + "/新库";
        QDir().mkpath(target);

        const auto r = m.move(target);
        // Permissions are given back before the checks, because a failing QCOMPARE leaves the
        // method at once and would skip a restoration placed at its end.
        QFile::setPermissions(secret, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        QCOMPARE(r.outcome, Outcome::Incomplete);
        QCOMPARE(r.report.failed, QStringList{secret});
        QVERIFY(r.notice.contains("\n法规/锁定.txt"));
        QCOMPARE(r.lawDirPath, m.lib);
        QVERIFY(!QFileInfo::exists(m.settings));
        // A neighbour in the same folder still arrives, so one unreadable file does not stop the
        // rest of the copy; it just prevents the switch.
        QCOMPARE(readFile(target + "/法规/条例.txt"), QByteArray("regulation"));
    }

    void longFailureListIsCut()
    {
        QTemporaryDir tmp;
        Mover m{tmp.path() + "/Law", tmp.path() + "/LawConfig.ini"};
        const QString target = tmp.path() + "/新库";
        for (int i = 0; i < 13; ++i) {
            // The number is padded to two digits, giving 类别00 to 类别12. In the target a plain file
            // takes the place of each of these folders, so all 13 fail.
            writeFile(m.lib + QString("/类别%1/a.txt").arg(i, 2, 10, QLatin1Char('0')), "a");
            writeFile(target + QString("/类别%1").arg(i, 2, 10, QLatin1Char('0')), "occupied");
        }
        const auto r = m.move(target);
        QCOMPARE(r.outcome, Outcome::Incomplete);
        // Ten of the names stand on lines of their own and one more line sums up the rest: 10 + 1
        // line breaks, and 13 - 10 = 3 entries left to count.
        QCOMPARE(r.notice.count('\n'), 11); // ten names and the rest counted
        QVERIFY(r.notice.endsWith("……另有 3 项"));
    }

    // The user stops the copy: nothing is switched, and the notice says what was left behind.
    void cancelledCopyKeepsOldFolder()
    {
        QTemporaryDir tmp;
        Mover m{tmp.path() + "/Law", tmp.path() + "/LawConfig.ini"};
        const QByteArray big(6 * 1024 * 1024, 'z');
        writeFile(m.lib + "/A/1.bin", big);
        writeFile(m.lib + "/B/2.bin", big);
        writeFile(m.lib + "/C/3.bin", big);
        const QString target = tmp.path() + "/新库";
        QDir().mkpath(target);

        // The answer turns false when the progress first shows two files done. The report is still
        // expected to count one file, and the check of the target below finds exactly one there.
        const auto r = m.move(target, [&](const FolderOps::CopyProgressInfo &i) { return i.filesDone < 2; });
        QCOMPARE(r.outcome, Outcome::Cancelled);
        QCOMPARE(r.lawDirPath, m.lib);
        QVERIFY(!QFileInfo::exists(m.settings));
        QCOMPARE(r.report.filesCopied, qint64(1));
        // The size covers the files left behind: 6 * 1024 * 1024 bytes are shown as 6.0 MB.
        QCOMPARE(r.notice, QString("复制已取消，法规文件存放路径没有改变，仍为“%1”。\n已经复制的 1 个文件（共 6.0 MB）留在“%2”中。")
                               .arg(m.lib, target));
        // One whole file is there (the folders are listed in no set order), no half one.
        int whole = 0;
        for (const QString &f : {"/A/1.bin", "/B/2.bin", "/C/3.bin"}) {
            if (!QFileInfo::exists(target + f)) continue;
            // A file present under its final name must have its full content. A half-written one
            // would fail here, so the test does not depend on which file came first.
            QCOMPARE(readFile(target + f), big);
            ++whole;
        }
        QCOMPARE(whole, 1);

        // Stops at the first report. The file left by the earlier run is in the target, but the
        // notice speaks of no copied files, so the count covers the current run alone.
        const auto atOnce = m.move(target + "/", [](const FolderOps::CopyProgressInfo &) { return false; });
        QCOMPARE(atOnce.outcome, Outcome::Cancelled);
        QVERIFY(atOnce.notice.endsWith(QString("没有文件复制到“%1”中。").arg(target)));
    }

    void settingsWriteFailureSwitchesNothing()
    {
        QTemporaryDir tmp;
        // A folder in the settings file's place cannot be written, not even by root.
        Mover m{tmp.path() + "/Law", tmp.path() + "/LawConfig.ini"};
        makeLibrary(m.lib);
        QDir().mkpath(m.settings);
        const QString target = tmp.path() + "/新库";
        QDir().mkpath(target);
        bool thrown = false;
        try {
            // This failure comes as a ZError and not as an Outcome, so callers of Move have to be
            // ready for both.
            m.move(target);
        } catch (const ZError &e) {
            thrown = true;
            QCOMPARE(e.message(), QString("无法写入文件“%1”：已有同名的文件夹。设置没有保存，设置文件保持原样").arg(m.settings));
        }
        // Without the flag a move that threw nothing would skip the catch block, and its checks,
        // and the test would pass.
        QVERIFY(thrown);
    }

    void missingFolderCreatedWithParents()
    {
        QTemporaryDir tmp;
        const QString deep = tmp.path() + "/一/二/三";
        QCOMPARE(LocationService::KindOf(deep), LocationService::PathKind::Missing);
        // None of the three levels exists yet, so the call has to make the parents as well as the
        // last folder.
        LocationService::CreateFolder(deep);
        QCOMPARE(LocationService::KindOf(deep), LocationService::PathKind::Folder);
        LocationService::CreateFolder(deep + "/"); // already there: fine

        writeFile(tmp.path() + "/文件", "x");
        QCOMPARE(LocationService::KindOf(tmp.path() + "/文件"), LocationService::PathKind::NotFolder);
        try {
            LocationService::CreateFolder(tmp.path() + "/文件/下面");
            QFAIL("no error");
        } catch (const ZError &e) {
            // The reason depends on where the file stands: inside the path it blocks what comes
            // after it, while below, as the last part, it occupies the very name the folder should
            // get.
            QCOMPARE(e.message(), QString("无法创建文件夹“%1/文件/下面”：路径中有一部分不是文件夹").arg(tmp.path()));
        }
        try {
            LocationService::CreateFolder(tmp.path() + "/文件");
            QFAIL("no error");
        } catch (const ZError &e) {
            QCOMPARE(e.message(), QString("无法创建文件夹“%1/文件”：已有同名的文件").arg(tmp.path()));
        }
    }

    void sizeAndProgressTexts_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << qint64(0) << "0 字节";
        // 1023 is the last value shown in plain bytes; from 1024 on the next unit applies.
        QTest::newRow("bytes") << qint64(1023) << "1023 字节";
        QTest::newRow("kilo") << qint64(1536) << "1.5 KB";
        // 400 / 1024 is 0.39, so 23.39 is rounded to one decimal as 23.4.
        QTest::newRow("mega") << qint64(23 * 1024 * 1024 + 400 * 1024) << "23.4 MB";
        // 1288490189 / 1073741824 is 1.2 almost exactly; the value needs more than 30 bits, and a
        // qint64 also leaves room for libraries beyond 2 GB.
        QTest::newRow("giga") << qint64(1288490189) << "1.2 GB";
    }
    void sizeAndProgressTexts()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(LocationService::SizeText(bytes), text);
        FolderOps::CopyProgressInfo info;
        info.bytesDone = bytes;
        // In several rows the bytes done exceed this total. The text just formats both numbers,
        // 2048 becoming 2.0 KB, and does not compare them.
        info.bytesTotal = 2048;
        info.filesDone = 3;
        info.filesTotal = 7;
        info.current = "/库/法规/条例.txt";
        QCOMPARE(LocationService::ProgressText(info),
                 QString("正在复制文件：条例.txt\n文件：3 / 7    大小：%1 / 2.0 KB").arg(text));
    }

    // ---- the merging copy -------------------------------------------------------------------

    void mergeKeepsAndRefuses()
    {
        QTemporaryDir tmp;
        const QString src = tmp.path() + "/源", dst = tmp.path() + "/目标";
        writeFile(src + "/a/b/c.txt", "c");
        writeFile(src + "/a/d.txt", "new d");
        writeFile(src + "/e.txt", "e");
        // The link's target is relative on purpose, so that its copy can be seen to point to the
        // neighbour in its own folder.
        QVERIFY(QFile::link("e.txt", src + "/link"));
        writeFile(dst + "/a/d.txt", "old d");
        QDir().mkpath(dst + "/e.txt"); // a folder in a file's place
        writeFile(tmp.path() + "/外面/x.txt", "outside");
        QVERIFY(QFile::link(tmp.path() + "/外面", dst + "/a/b")); // a link in a folder's place: not followed

        const auto r = FolderOps::MergeFolderTree(src, dst);
        // Two entries are blocked by something of another kind in their place. The existing
        // a/d.txt is no failure: a file where a file belongs is kept and not reported.
        QCOMPARE(QSet<QString>(r.failed.begin(), r.failed.end()), QSet<QString>({src + "/a/b", src + "/e.txt"}));
        QCOMPARE(readFile(dst + "/a/d.txt"), QByteArray("old d"));
        QVERIFY(!QFileInfo::exists(tmp.path() + "/外面/c.txt"));
        // symLinkTarget() gives an absolute path, worked out from where the link lies. That it
        // names e.txt in the target and not in the source shows that the relative link was copied
        // as it was.
        QCOMPARE(QFileInfo(dst + "/link").symLinkTarget(), QFileInfo(dst + "/e.txt").absoluteFilePath());

        // Nested either way: refused whole.
        QDir().mkpath(src + "/内");
        // Copying a folder into itself would keep meeting its own output. The refusal is reported
        // by naming the source root as the one failure, with nothing written.
        const auto inner = FolderOps::MergeFolderTree(src, src + "/内");
        QCOMPARE(inner.failed, QStringList{src});
        QVERIFY(QDir(src + "/内").isEmpty());
        const auto outer = FolderOps::MergeFolderTree(src + "/内", src);
        QCOMPARE(outer.failed, QStringList{src + "/内"});
        QCOMPARE(FolderOps::MergeFolderTree(src, src).failed, QStringList{src});
        // A destination that does not exist is refused in the same way, so the caller has to
        // create it before merging.
        QCOMPARE(FolderOps::MergeFolderTree(src, tmp.path() + "/没有").failed, QStringList{src});
    }

    // ---- the folder picker ------------------------------------------------------------------

    void pickerLayout()
    {
        TFormDir d;
        QCOMPARE(d.windowTitle(), QString("选择保存路径"));
        QCOMPARE(d.size(), QSize(347, 369));
        d.show();
        // The sizes of the panels are settled by the layout once the window is up, so the geometry
        // is read after this wait.
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        QCOMPARE(d.Panel1->height(), 27);
        QCOMPARE(d.Panel3->height(), 36);
        QCOMPARE(d.Panel4->width(), 185);
        QCOMPARE(d.Panel1->geometry().topLeft(), QPoint(7, 7));
        // QRect::right() is left + width - 1, so a panel that touches the right edge ends at the
        // parent's width - 1.
        QCOMPARE(d.Panel4->geometry().right(), d.Panel3->width() - 1);
        QCOMPARE(d.Edit1->geometry(), QRect(2, 1, d.Panel1->width() - 2, 20));
        QCOMPARE(d.BitBtn1->geometry(), QRect(17, 10, 75, 25));
        QCOMPARE(d.BitBtn2->geometry(), QRect(105, 10, 75, 25));
        QCOMPARE(d.BitBtn1->text(), QString("确定"));
        QCOMPARE(d.BitBtn2->text(), QString("取消"));
        QVERIFY(d.BitBtn1->isDefault());
        QCOMPARE(d.FolderTree->parentWidget(), d.Panel2);
        QCOMPARE(d.FolderTree->geometry().size(), d.Panel2->size());
        QCOMPARE(d.FolderTree->editTriggers(), QAbstractItemView::NoEditTriggers);
        QVERIFY(d.FolderTree->isHeaderHidden());
        d.resize(500, 400);
        // After a resize the layout may follow with a later event, so the check is repeated until
        // the edit has its new width or the time runs out.
        QTRY_COMPARE(d.Edit1->width(), d.Panel1->width() - 2);
        // Esc cancels.
        QTest::keyClick(&d, Qt::Key_Escape);
        QCOMPARE(d.result(), int(QDialog::Rejected));
    }

    void folderTreeModel()
    {
        TFolderTreeModel model;
        // The tester watches the model during the whole method and reports broken signals or
        // indexes as test failures. Declared after the model, it is destroyed before it.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QCOMPARE(model.rowCount(), 1);
        const QModelIndex top = model.topIndex();
        QCOMPARE(model.data(top).toString(), QString("我的电脑"));
        QCOMPARE(model.pathOf(top), QString("我的电脑"));
        const int branches = model.rowCount(top);
        QVERIFY(branches >= 1);
        // How many branches there are depends on the machine, so just the last one, the root
        // folder, is fixed.
        QCOMPARE(model.pathOf(model.index(branches - 1, 0, top)), QString("/"));
        QCOMPARE(model.flags(top) & Qt::ItemIsEditable, Qt::ItemFlags());

        // A folder deep down, reached through its parents.
        QTemporaryDir tmp;
        const QString deep = tmp.path() + "/一/二/三";
        QDir().mkpath(deep);
        // The folder lies in parts of the tree that nothing has opened yet, so indexOf has to load
        // the levels on the way down. It accepts a trailing separator, while pathOf gives the path
        // back without one.
        const QModelIndex node = model.indexOf(deep + "/");
        QVERIFY(node.isValid());
        QCOMPARE(model.pathOf(node), deep);
        QCOMPARE(model.data(node).toString(), QString("三"));
        QCOMPARE(model.pathOf(node.parent()), tmp.path() + "/一/二");
        QModelIndex up = node;
        while (up.parent().isValid()) up = up.parent();
        // Climbing from the folder has to end at the virtual node, which shows that real paths
        // hang below it and do not form a second top level.
        QCOMPARE(up, top);
        QVERIFY(!model.indexOf(tmp.path() + "/没有").isValid());
        QVERIFY(!model.indexOf("relative").isValid());

        // Folders appear as they are made; files never.
        writeFile(tmp.path() + "/一/文件.txt", "x");
        QDir().mkpath(tmp.path() + "/一/新");
        const QModelIndex one = model.indexOf(tmp.path() + "/一");
        // If the children are not loaded yet they are fetched here; if they are, the new folder
        // has to come in by the model noticing the change. Either may take a while, hence the
        // repeated check below.
        if (model.canFetchMore(one)) model.fetchMore(one);
        QTRY_COMPARE(model.rowCount(one), 2);
        QStringList names;
        for (int i = 0; i < model.rowCount(one); ++i) names << model.data(model.index(i, 0, one)).toString();
        names.sort();
        // Sorted first, since the model's order of rows is not what is tested. The text file made
        // beside the folders must be absent.
        QCOMPARE(names, QStringList({"二", "新"}));
    }

    void treeSelectionFillsTheEdit()
    {
        QTemporaryDir tmp;
        const QString lib = tmp.path() + "/法规库";
        QDir().mkpath(lib + "/A");
        TFormDir d;
        // Set before show(), because the picker is expected to select this folder by the time it
        // appears.
        d.InitialPath = lib + "/";
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        QCOMPARE(d.Edit1->text(), lib + "/");
        // The edit shows the folder with its separator, while SelectedPath() leaves it off, so the
        // two must not be compared directly.
        QCOMPARE(d.SelectedPath(), lib);
        QVERIFY(d.BitBtn1->isEnabled());
        QVERIFY(d.FolderTree->isExpanded(d.FolderTree->currentIndex().parent()));

        // The virtual top node: its name, OK off.
        d.FolderTree->setCurrentIndex(d.FolderModel->topIndex());
        QCOMPARE(d.Edit1->text(), QString("我的电脑"));
        QVERIFY(!d.BitBtn1->isEnabled());
        // The root already ends with its separator.
        QVERIFY(d.SelectFolder("/"));
        // Adding a separator blindly, as for other folders, would show "//" here.
        QCOMPARE(d.Edit1->text(), QString("/"));
        QVERIFY(d.BitBtn1->isEnabled());
        QVERIFY(d.SelectFolder(lib + "/A"));
        QCOMPARE(d.Edit1->text(), lib + "/A/");

        // Typing: OK follows the text without its blanks.
        d.Edit1->setText("   ");
        QVERIFY(!d.BitBtn1->isEnabled());
        d.Edit1->setText("  /x ");
        QVERIFY(d.BitBtn1->isEnabled());
    }

    void missingInitialFolderLeavesNothingSelected()
    {
        QTemporaryDir tmp;
        TFormDir d;
        d.InitialPath = tmp.path() + "/没有/";
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        // A starting folder that is gone is not shown as text either, so OK stays off until
        // something is selected or typed.
        QCOMPARE(d.Edit1->text(), QString());
        QVERIFY(!d.BitBtn1->isEnabled());
        QVERIFY(!d.FolderTree->currentIndex().isValid());
    }

    void okWithMissingFolder_data()
    {
        QTest::addColumn<bool>("agree");
        QTest::newRow("create") << true;
        QTest::newRow("cancel") << false;
    }
    void okWithMissingFolder()
    {
        QFETCH(bool, agree);
        QTemporaryDir tmp;
        Msg::Seam seam;
        seam.answers = {agree};
        // The seam is a local handed over by address. It is taken out again right after the click,
        // before the checks, since a failing check returns early and would leave the address of a
        // dead object installed.
        Msg::installSeam(&seam);
        TFormDir d;
        const QString path = tmp.path() + "/新/库";
        d.Edit1->setText("  " + path + "/  ");
        d.BitBtn1Click();
        Msg::installSeam(nullptr);
        QCOMPARE(seam.shown.size(), 1);
        // The question quotes the text without its outer blanks but with the separator that was
        // typed; the folder itself is then looked for without it.
        QCOMPARE(seam.shown[0].text, "路径" + path + "/\r并不存在，要创建吗？");
        QCOMPARE(seam.shown[0].caption, QString("信息"));
        QCOMPARE(seam.shown[0].buttons, Msg::Buttons::OkCancel);
        QCOMPARE(QFileInfo(path).isDir(), agree);
        // 0 is both QDialog::Rejected and the value of a dialog that was not closed, so after a
        // "no" this shows merely that it was not accepted.
        QCOMPARE(d.result(), agree ? int(QDialog::Accepted) : 0);
    }

    void okWithExistingFolderAsksNothing()
    {
        QTemporaryDir tmp;
        Msg::Seam seam;
        Msg::installSeam(&seam);
        TFormDir d;
        d.Edit1->setText(tmp.path() + "/");
        d.BitBtn1Click();
        Msg::installSeam(nullptr);
        QVERIFY(seam.shown.isEmpty());
        QCOMPARE(d.result(), int(QDialog::Accepted));
    }

    // A folder that cannot be made, a file in the way, a refused folder: the dialog stays open
    // with the reason.
    void okRefusedKeepsTheDialogOpen_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("notice");
        QTest::addColumn<int>("questions");
        // The number is how many questions precede the reason. This path does not exist, so
        // creation is asked about first and then fails; no answer is prepared, and the seam's
        // default agrees.
        QTest::newRow("cannot be made") << "<tmp>/文件/下面" << "无法创建文件夹“<tmp>/文件/下面”：路径中有一部分不是文件夹" << 1;
        QTest::newRow("a file") << "<tmp>/文件" << "“<tmp>/文件”是一个文件，不是文件夹，请选择其他路径。" << 0;
        // This folder does not exist either, yet 0 questions are expected: CheckPath has to be
        // consulted before offering to create the folder.
        QTest::newRow("refused by the caller") << "<tmp>/拒绝" << "不行" << 0;
    }
    void okRefusedKeepsTheDialogOpen()
    {
        QFETCH(QString, typed);
        QFETCH(QString, notice);
        QFETCH(int, questions);
        QTemporaryDir tmp;
        writeFile(tmp.path() + "/文件", "x");
        typed.replace("<tmp>", tmp.path());
        notice.replace("<tmp>", tmp.path());
        Msg::Seam seam;
        Msg::installSeam(&seam);
        TFormDir d;
        d.CheckPath = [](const QString &p) { return p.endsWith("拒绝") ? QString("不行") : QString(); };
        d.show();
        d.Edit1->setText(typed);
        d.BitBtn1Click();
        Msg::installSeam(nullptr);
        // The reason itself is one message more than the questions, and it comes last.
        QCOMPARE(seam.shown.size(), questions + 1);
        QCOMPARE(seam.shown.last().text, notice);
        QCOMPARE(seam.shown.last().buttons, Msg::Buttons::Ok);
        QVERIFY(d.isVisible());
        QCOMPARE(d.result(), 0);
        QVERIFY(!QFileInfo::exists(tmp.path() + "/拒绝"));
    }

    // ---- the command through the main window -------------------------------------------------

    // Moves the library through the picker (the path typed with blanks and a separator), then
    // opens a document: it comes from the new folder, the old files remain, and a restart stays
    // there.
    void moveThroughTheMainWindow()
    {
        AppFixture f;
        const qint64 t = f.addType(0, "法规", "01");
        f.addDoc(t, "条例.htm", "法规", "01");
        f.addDoc(0, "总则.htm", "", "");
        writeFile(f.lawDir() + "/法规/条例.htm", "<p>条例</p>");
        writeFile(f.lawDir() + "/总则.htm", "<p>总则</p>");
        QTemporaryDir other;
        const QString target = other.path() + "/新/法规库";
        // This also brings the target folder into being, so the picker has no creation to ask
        // about and the copy question remains the one message expected below.
        writeFile(target + "/总则.htm", "<p>已有</p>");
        TFormLawMain *w = f.start();
        // Taken after the start, so that whatever the program may put into the library folder
        // while starting does not count as a change made by the move.
        const auto oldBefore = snapshot(f.lawDir());

        QStringList captions, initial;
        // The hook stands in for running the dialog modally: it has to show it, fill it and click
        // OK itself, and what it returns is taken as the dialog's result. A dialog of another type
        // is rejected, so an unexpected one cannot hang the test.
        Msg::setModalHook([&](QDialog *dialog) {
            auto *d = qobject_cast<TFormDir *>(dialog);
            if (!d) return int(QDialog::Rejected);
            d->show();
            captions << d->windowTitle();
            initial << d->Edit1->text();
            d->Edit1->setText(" " + target + "/ ");
            d->BitBtn1->click();
            return d->result();
        });
        f.seam.answers = {true};
        // The click runs the whole command, picker, question and copy, before it returns, so the
        // checks can follow directly.
        w->Location()->RzBitBtn3->click();

        QCOMPARE(captions, QStringList{"设置法规文件存放路径"});
        QCOMPARE(initial, QStringList{f.lawDir() + "/"});
        QCOMPARE(f.seam.shown.size(), 1);
        QCOMPARE(f.seam.shown[0].text, kCopyQuestion);
        QCOMPARE(f.seam.shown[0].caption, QString("信息"));
        QCOMPARE(f.seam.shown[0].buttons, Msg::Buttons::OkCancel);
        QCOMPARE(w->LawDirPath(), target);
        QCOMPARE(IniFile::readString(w->SettingsFile(), "Config", "LawDir"), target);
        QCOMPARE(snapshot(f.lawDir()), oldBefore);
        QCOMPARE(readFile(target + "/总则.htm"), QByteArray("<p>已有</p>"));
        // The progress display is found by its object name; after the command none may be left
        // under the main window.
        QVERIFY(!w->findChild<QProgressDialog *>("LibraryCopyProgress"));

        w->Tree()->TreeLaw->setCurrentItem(findNode(w, "法规"));
        w->List()->LvwLaw->selectOnly(0);
        QVERIFY(w->Viewer()->OpenLawFile(w->List()->RowId(0)));
        // The address names the file in the new folder, so the viewer used the switched path; a
        // window still holding the old one would open the file that remains there.
        QCOMPARE(w->Viewer()->WebBrowser1->url(), PageScheme::urlFor(target + "/法规/条例.htm"));

        // After a restart the new folder is the library folder.
        w = f.start();
        // The first window pointer is replaced by the new one. The path now has to come from the
        // settings file, which the move wrote.
        QCOMPARE(w->LawDirPath(), target);
        w->Tree()->TreeLaw->setCurrentItem(findNode(w, "法规"));
        w->List()->LvwLaw->selectOnly(0);
        QVERIFY(w->Viewer()->OpenLawFile(w->List()->RowId(0)));
        QCOMPARE(w->Viewer()->WebBrowser1->url(), PageScheme::urlFor(target + "/法规/条例.htm"));
    }

    void sameFolderThroughTheMainWindow_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::newRow("as offered") << "<lib>/";
        QTest::newRow("other case, blanks") << "  <LIB>  ";
    }
    void sameFolderThroughTheMainWindow()
    {
        QFETCH(QString, typed);
        AppFixture f;
        TFormLawMain *w = f.start();
        typed.replace("<lib>", f.lawDir()).replace("<LIB>", f.lawDir().toUpper());
        Msg::setModalHook([&](QDialog *dialog) {
            auto *d = qobject_cast<TFormDir *>(dialog);
            d->Edit1->setText(typed);
            // The hook returns Accepted without pressing OK, so the picker's own handling is
            // passed over and the command has to recognise the current folder from the raw text.
            return int(QDialog::Accepted);
        });
        w->Location()->RzBitBtn3->click();
        QVERIFY(f.seam.shown.isEmpty());
        QCOMPARE(w->LawDirPath(), f.lawDir());
        QVERIFY(!QFileInfo::exists(w->SettingsFile()));
    }

    void cancelAtTheCopyQuestion()
    {
        AppFixture f;
        writeFile(f.lawDir() + "/总则.htm", "x");
        TFormLawMain *w = f.start();
        QTemporaryDir other;
        Msg::setModalHook([&](QDialog *dialog) {
            qobject_cast<TFormDir *>(dialog)->Edit1->setText(other.path());
            return int(QDialog::Accepted);
        });
        f.seam.answers = {false};
        w->Location()->RzBitBtn3->click();
        QCOMPARE(f.seam.shown.size(), 1);
        QCOMPARE(w->LawDirPath(), f.lawDir());
        QVERIFY(!QFileInfo::exists(w->SettingsFile()));
        // The target stays empty, which shows that the question comes before the first file is
        // copied.
        QVERIFY(QDir(other.path()).isEmpty());

        // Cancel in the picker: nothing at all.
        Msg::setModalHook([](QDialog *) { return int(QDialog::Rejected); });
        w->Location()->RzBitBtn3->click();
        // The count is still 1 from the first attempt, so leaving the picker raised no further
        // message.
        QCOMPARE(f.seam.shown.size(), 1);
    }

    void incompleteCopyThroughTheMainWindow()
    {
        AppFixture f;
        const qint64 t = f.addType(0, "法规", "01");
        f.addDoc(t, "条例.htm", "法规", "01");
        writeFile(f.lawDir() + "/法规/条例.htm", "x");
        TFormLawMain *w = f.start();
        QTemporaryDir other;
        writeFile(other.path() + "/法规", "in the way");
        Msg::setModalHook([&](QDialog *dialog) {
            qobject_cast<TFormDir *>(dialog)->Edit1->setText(other.path());
            return int(QDialog::Accepted);
        });
        w->Location()->RzBitBtn3->click();
        // The first message is the copy question, which the seam's default answer accepts, and the
        // second is the notice.
        QCOMPARE(f.seam.shown.size(), 2);
        // Compared as a whole: nothing was copied, so the sentence about files left in the target
        // must not follow the list.
        QCOMPARE(f.seam.shown[1].text, QString("有 1 个文件或文件夹没能复制到“%1”，法规文件存放路径没有改变，仍为“%2”：\n法规")
                                           .arg(other.path(), f.lawDir()));
        QCOMPARE(f.seam.shown[1].caption, QString("信息"));
        QCOMPARE(w->LawDirPath(), f.lawDir());
        QVERIFY(!QFileInfo::exists(w->SettingsFile()));
    }

    void nestedFolderRefusedInThePicker()
    {
        AppFixture f;
        QDir().mkpath(f.lawDir() + "/法规");
        TFormLawMain *w = f.start();
        // Starts at -1, so a hook that did not run cannot be mistaken for one that saw no message.
        int shownInPicker = -1;
        Msg::setModalHook([&](QDialog *dialog) {
            auto *d = qobject_cast<TFormDir *>(dialog);
            d->show();
            d->Edit1->setText(f.lawDir() + "/法规/新库");
            d->BitBtn1->click();
            // Counted inside the hook, directly after the click, so that a message the command
            // might show later is not included.
            shownInPicker = int(f.seam.shown.size());
            return d->isVisible() ? int(QDialog::Rejected) : d->result();
        });
        w->Location()->RzBitBtn3->click();
        QCOMPARE(shownInPicker, 1); // refused before the creation question
        QVERIFY(f.seam.shown[0].text.startsWith("目标路径"));
        QVERIFY(!QFileInfo::exists(f.lawDir() + "/法规/新库"));
        QCOMPARE(w->LawDirPath(), f.lawDir());
    }

    // The progress display's cancel button stops the copy.
    void cancelInTheProgressDisplay()
    {
        AppFixture f;
        // Four files of 8 MB give the copy enough work for the watcher to find the display part of
        // the way through.
        const QByteArray big(8 * 1024 * 1024, 'q');
        for (const char *c : {"A", "B", "C", "D"}) writeFile(f.lawDir() + "/" + c + "/x.bin", big);
        TFormLawMain *w = f.start();
        QTemporaryDir other;
        Msg::setModalHook([&](QDialog *dialog) {
            qobject_cast<TFormDir *>(dialog)->Edit1->setText(other.path());
            return int(QDialog::Accepted);
        });
        QString label;
        QTimer watcher;
        // With interval 0 the timer fires whenever events are processed. The click below does not
        // return until the copy ends, so the watcher gets its turn through the events handled
        // during the copy.
        watcher.setInterval(0);
        QObject::connect(&watcher, &QTimer::timeout, [&] {
            auto *p = w->findChild<QProgressDialog *>("LibraryCopyProgress");
            // The display exists just for part of the command, hence the null check. A value above
            // 0 means copying has begun, and wasCanceled() keeps the label and the cancel to a
            // single time.
            if (p && p->value() > 0 && !p->wasCanceled()) {
                label = p->labelText();
                p->cancel();
            }
        });
        watcher.start();
        w->Location()->RzBitBtn3->click();
        watcher.stop();
        // The label is still empty if the watcher did not catch the display, so this also proves
        // that the cancel came from the button's path and not from elsewhere.
        QVERIFY(label.startsWith("正在复制文件"));
        QVERIFY(label.contains(" / 4    大小："));
        QCOMPARE(f.seam.shown.size(), 2);
        QVERIFY(f.seam.shown[1].text.startsWith(QString("复制已取消，法规文件存放路径没有改变，仍为“%1”。").arg(f.lawDir())));
        QCOMPARE(w->LawDirPath(), f.lawDir());
        QVERIFY(!QFileInfo::exists(w->SettingsFile()));
    }
};

ZELVORA_GUI_TEST_MAIN(TestLocation)
#include "tst_location.moc"
