#pragma once
// The change record command of the command bar (变更记录) and its dialog: the library's changes as
// the server recorded them, narrowed by clerk, days and category, and written out as CSV. A
// document's history (its details dialog) is the same dialog fixed to that document.
#include "library/ChangeLog.h"
#include "storage/LawDatabase.h"
#include "storage/LibraryPlace.h"

#include <QDialog>
#include <QObject>

class QComboBox;
class QDateEdit;
class QLabel;
class QTreeWidget;
class TRzBitBtn;

class TFormChangeLog : public QDialog {
    Q_OBJECT
public:
    // `documentId` empty: the whole library with its filters; else that document's history only.
    TFormChangeLog(AdoConnection &db, const QString &documentId = QString(), const QString &caption = QString(),
                   QWidget *parent = nullptr);

    QComboBox *CmbLogin = nullptr;    // first entry "（全部）"
    QDateEdit *EdtFrom = nullptr, *EdtTo = nullptr; // at their lowest: no bound
    QComboBox *CmbCategory = nullptr; // first entry "（全部）"
    QTreeWidget *LvwChanges = nullptr; // 时间, 用户, 操作, 内容
    QLabel *LblCount = nullptr;
    TRzBitBtn *BtnExport = nullptr, *BtnClose = nullptr;

    // The filter as the widgets say it.
    ChangeLog::Filter filter() const;
    // Reads the record again with the filter.
    void Refresh();
    void BtnExportClick();
    // Writes the rows shown to `file`.
    void ExportTo(const QString &file);

private:
    AdoConnection &m_db;
    QString m_documentId;
    std::vector<ChangeLog::Entry> m_entries;
};

class TChangeLogCommand : public QObject {
    Q_OBJECT
public:
    // The button is made without a parent; the main window places it.
    TChangeLogCommand(AdoConnection &db, SharedPlace place, QObject *parent = nullptr);

    TRzBitBtn *BtnChangeLog = nullptr;

    // Offered on a catalogue that keeps a record; on a library file the tooltip says why not.
    void ApplyCatalogue();
    void BtnChangeLogClick();

private:
    AdoConnection &m_db;
    SharedPlace m_place;
};
