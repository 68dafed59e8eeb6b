#pragma once
// The recycle bin command of the command bar (回收站) and its dialog: what the bin holds, restored
// into the old categories or emptied for good, as the clerk's role allows.
#include "library/RecycleBin.h"
#include "storage/LawDatabase.h"
#include "storage/LibraryPlace.h"

#include <QDialog>
#include <QObject>

class QLabel;
class QTreeWidget;
class TRzBitBtn;

class TFormRecycleBin : public QDialog {
    Q_OBJECT
public:
    TFormRecycleBin(AdoConnection &db, SharedPlace place, QWidget *parent = nullptr);

    enum Column { ColName, ColPlace, ColDeletedAt, ColDeletedBy, ColDocuments };
    QTreeWidget *LvwBin = nullptr; // 名称, 原类别, 删除时间, 删除人, 文件数
    QLabel *LblCount = nullptr;
    TRzBitBtn *BtnRestore = nullptr, *BtnEmpty = nullptr, *BtnClose = nullptr;

    // Reads the bin again.
    void Refresh();
    void BtnRestoreClick();
    void BtnEmptyClick();
    // Whether anything was restored (the tree and the list must be read again).
    bool changedLibrary() const { return m_changed; }

private:
    AdoConnection &m_db;
    SharedPlace m_place;
    bool m_changed = false;
};

class TRecycleBinCommand : public QObject {
    Q_OBJECT
public:
    // The button is made without a parent; the main window places it.
    TRecycleBinCommand(AdoConnection &db, SharedPlace place, QObject *parent = nullptr);

    TRzBitBtn *BtnBin = nullptr;

    void BtnBinClick();

signals:
    // Entries were restored: the tree and the list must be read again.
    void libraryChanged();

private:
    AdoConnection &m_db;
    SharedPlace m_place;
};
