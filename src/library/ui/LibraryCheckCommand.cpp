// The library check command: the core lists what does not go together, the user picks the repairs.
#include "library/ui/LibraryCheckCommand.h"

#include "widgets/Busy.h"
#include "widgets/Messages.h"
#include "widgets/Styled.h"
#include "library/LibraryCheck.h"

// The connection is held by reference, so it must outlive this object; the folder and the rights
// are looked up in the shared place at each check.
TLibraryCheckCommand::TLibraryCheckCommand(AdoConnection &db, SharedPlace place, QObject *parent)
    : QObject(parent), m_db(db), m_place(std::move(place))
{
    setObjectName(QStringLiteral("LibraryCheckCommand"));
    BtnCheck = new TRzBitBtn(QStringLiteral("检查资料库"), Artwork::icon(Artwork::Picture::Search), true);
    BtnCheck->setObjectName(QStringLiteral("BtnCheck"));
    BtnCheck->setHint(QStringLiteral("检查记录与文件是否一致，并修复"));
    // An exception must not leave a slot into Qt's event loop, so the handler runs inside
    // Msg::guarded.
    connect(BtnCheck, &QToolButton::clicked, this, [this] { Msg::guarded([this] { BtnCheckClick(); }); });
}

void TLibraryCheckCommand::BtnCheckClick()
{
    CheckLibrary(false);
}

// Runs one check and takes its report one of three ways: nothing to repair, findings only told, or
// repairs offered one by one. All repairs work from that single report; it is not taken again
// between them.
void TLibraryCheckCommand::CheckLibrary(bool afterUncleanEnd)
{
    LibraryCheck check(m_db, m_place->lawDirPath);
    const LibraryCheck::Report report = check.Check();
    if (report.clean()) {
        if (!afterUncleanEnd) {
            // A clean report can still hold PDFs without text: they are worth a notice, but do not
            // count as a mismatch.
            Msg::notice(LibraryCheck::CleanText());
            if (!report.textlessPdfs.empty()) Msg::notice(LibraryCheck::TextlessText(report));
        }
        return;
    }
    if (afterUncleanEnd) Msg::notice(LibraryCheck::UncleanEndText());
    // The repairs are the administrator's: another clerk is shown what was found.
    if (!m_place->rights.deleteCategories) {
        QStringList found;
        // section with 0 and -2 drops the last line of the text, as this clerk is not asked to
        // decide anything: three lines A, B, C become A, B.
        if (const QString q = LibraryCheck::MissingFolderQuestion(report); !q.isEmpty()) found << q.section(QLatin1Char('\n'), 0, -2);
        if (const QString blocked = LibraryCheck::BlockedFolderText(report); !blocked.isEmpty()) found << blocked.section(QLatin1Char('\n'), 0, -2);
        if (!report.filesWithoutRows.empty()) found << LibraryCheck::RecordQuestion(report).section(QLatin1Char('\n'), 0, -2);
        if (!report.rowsWithoutFiles.empty()) found << LibraryCheck::RemoveQuestion(report).section(QLatin1Char('\n'), 0, -2);
        if (!report.foldersWithoutCategories.empty()) found << LibraryCheck::FolderQuestion(report).section(QLatin1Char('\n'), 0, -2);
        // The list stays empty when the report holds only unusable entries; the sentence about the
        // administrator would then stand alone, so it is left out.
        if (!found.isEmpty())
            Msg::notice(found.join(QLatin1Char('\n')) + QLatin1Char('\n') + LawSql::adminOnlyText() + QStringLiteral("，请告诉管理员。"));
        if (!report.unusableEntries.empty()) Msg::notice(LibraryCheck::UnusableText(report));
        if (!report.textlessPdfs.empty()) Msg::notice(LibraryCheck::TextlessText(report));
        return;
    }
    bool changed = false;
    // The folders first: a category without its folder cannot take documents.
    if (const QString q = LibraryCheck::MissingFolderQuestion(report); !q.isEmpty() && Msg::question(q)) {
        QStringList errors;
        // The call stands on the right of |=, so it runs whatever the flag already holds; a
        // short-circuiting || would skip later repairs once one had succeeded.
        changed |= check.MakeFolders(report.categoriesWithoutFolders, &errors) > 0;
        if (!errors.isEmpty()) Msg::notice(errors.join(QLatin1Char('\n')));
    }
    if (const QString blocked = LibraryCheck::BlockedFolderText(report); !blocked.isEmpty()) Msg::notice(blocked);
    if (!report.filesWithoutRows.empty() && Msg::question(LibraryCheck::RecordQuestion(report)))
        changed |= check.RecordFiles(report.filesWithoutRows) > 0;
    if (!report.rowsWithoutFiles.empty() && Msg::question(LibraryCheck::RemoveQuestion(report)))
        changed |= check.RemoveRows(report.rowsWithoutFiles) > 0;
    if (!report.foldersWithoutCategories.empty() && Msg::question(LibraryCheck::FolderQuestion(report)))
        changed |= check.MakeCategories(report.foldersWithoutCategories) > 0;
    if (!report.unusableEntries.empty()) Msg::notice(LibraryCheck::UnusableText(report));
    if (!report.textlessPdfs.empty()) Msg::notice(LibraryCheck::TextlessText(report));
    // Sent once, after the last repair, so that listeners reload a single time; when every
    // question is refused nothing is sent.
    if (changed) emit libraryChanged();
}
