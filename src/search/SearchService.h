#pragma once
// The two searches over the library: the general search on the recorded details, and the
// full-text search that reads the files of the rows those details select. Conditions come in as a
// plain record of what the criteria dialog holds; hits go out as plain rows. Nothing here shows
// anything.
#include "storage/LawDatabase.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <vector>

struct SearchConditions {
    enum class DateMode { Before, After, Between };

    // Each condition counts only when its box is ticked. Texts are as typed.
    bool bySubject = false;
    QString subjectText;   // subject words (general search) or content words (full-text search)
    bool byUnit = false;
    QString unitText;
    bool byCode = false;
    QString codeText;
    bool byDate = false;
    DateMode dateMode = DateMode::Before;
    // The date edits' texts ("2006年03月  日"), one per edit of the dialog.
    QString dateBefore, dateAfter, dateFrom, dateTo;
    // The chosen category's ObjID, or "0" for the whole library.
    QString categoryId = QStringLiteral("0");
    // Only what applies: repealed documents and those not yet in force are left out.
    bool onlyCurrent = false;
};

// A document found: its ID, its file name and its category's folder (stored form).
struct SearchHit {
    QString id, fileName, path;
};

class SearchService {
public:
    SearchService(AdoConnection &db, QString lawDirPath);

    // The rows whose details meet every ticked condition, in the engine's order.
    std::vector<SearchHit> GeneralSearch(const SearchConditions &c);
    // The same rows' IDs alone, for a list that reads the rows it shows.
    std::vector<qint64> GeneralSearchIds(const SearchConditions &c);

    // Called now and then while files are read: files read so far, candidates done, candidates.
    using Progress = std::function<void(qint64 filesRead, qint64 done, qint64 total)>;

    // The content words of a full-text search: the words of the first box's text when it is
    // ticked, else none.
    static QStringList ContentWords(const SearchConditions &c);

    // The rows selected by the detail conditions (never by subject words) whose file holds every
    // content word; with no content words, every such row. The files are read by a pool of threads
    // (FullText::ThreadCount()); the hits keep the query's order. Throws ZError when a file that
    // exists cannot be read. Once `cancel` is set the search ends at once with no hits.
    // `firstHit` may be told of the first hit while the other files are still read (see
    // FullText::FirstHit), to start showing it; the hits returned are what counts.
    using FirstHit = std::function<void(const SearchHit &hit)>;
    std::vector<SearchHit> FullTextSearch(const SearchConditions &c, const Progress &progress = {},
                                          const std::atomic<bool> *cancel = nullptr, const FirstHit &firstHit = {});

    // Hands every document of the catalogue to the library's content index (when there is one),
    // which brings itself in step in the background. A database error leaves it for later.
    void RefreshContentIndex();
    // The same between the clerk's commands: the first slice of the catalogue is read now, the rest
    // by ContinueContentIndexRefresh, which reads slices for about `milliseconds` and returns
    // whether more remain. A small library is read whole at the start.
    void StartContentIndexRefresh();
    bool ContinueContentIndexRefresh(int milliseconds);
    // Writes the file stamps the index's passes found missing or out of date in the catalogue
    // (files of old libraries, or changed by other programs); returns how many. Nothing happens
    // for a clerk who may not write, or while the catalogue is busy: the next pass finds them again.
    int StoreSeenStamps();

    // The full path of a hit's file.
    QString DocumentFile(const SearchHit &hit) const;

    // What the user should be told once about the library's content index (see
    // FullText::ContentIndex::TakeNotice); empty when nothing.
    QString TakeContentIndexNotice();

    // The default dates of the criteria dialog in their stored form: today, and one month back
    // with the day number kept (31 March gives "…0231").
    struct DefaultDates {
        QString today, monthBack;
    };
    static DefaultDates DefaultDatesFor(const QDate &today);

private:
    std::vector<SearchHit> select(const SearchConditions &c, bool withSubjectWords);
    void select(const SearchConditions &c, bool withSubjectWords, const std::function<void(SearchHit &&)> &row);
    void select(const SearchConditions &c, bool withSubjectWords,
                const std::function<void(SearchHit &&, qint64 stampSize, qint64 stampTime)> &row, bool withStamps);

    AdoConnection &m_db;
    QString m_lawDir;
};
