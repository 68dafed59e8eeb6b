#pragma once
// The document list pane: the list of the chosen category's documents (LvwLaw) with its toolbar
// (增加, 修改, 删除, 打开), adding, changing, deleting and moving documents, and the drag that
// starts a move. It learns the chosen category by a slot and asks for a document to be shown by
// a signal; it touches no other pane.
#include "categories/MyData.h"
#include "library/DocumentService.h"
#include "library/ListColumns.h"
#include "library/Validity.h"
#include "library/ui/FrmValidity.h"
#include "storage/LawDatabase.h"
#include "storage/LibraryPlace.h"

#include <QObject>
#include <memory>
#include <optional>

class QMenu;
class QMimeData;
class QTimer;
class TLawListView;
struct LawListRow;
class TMaskDateEdit;
class TRzBitBtn;
class TRzPanel;

class QWidget;

// Asks where the list goes (.xlsx or .csv, the name `baseName` proposed); empty when the user
// cancels. The main list and the search results ask alike.
QString AskExportPath(QWidget *parent, const QString &baseName);

class TDocumentListPane : public QObject {
    Q_OBJECT
public:
    // The widgets are made without a parent; the main window places them.
    TDocumentListPane(AdoConnection &db, SharedPlace place, QObject *parent = nullptr);
    ~TDocumentListPane() override;

    TRzPanel *RzPanel4 = nullptr; // the toolbar
    TRzPanel *RzPanel5 = nullptr; // the list's frame
    TLawListView *LvwLaw = nullptr;
    TRzBitBtn *BtnAddLaw = nullptr, *BtnModiLaw = nullptr, *BtnDelLaw = nullptr, *BtnOpen = nullptr;
    TRzBitBtn *BtnImportLaw = nullptr, *BtnOpenOriginal = nullptr;
    // A drag that started in the list is passing over the list or the tree.
    bool LawDragging = false;

    DocumentService Documents() const { return DocumentService(m_db, m_place->lawDirPath); }
    QString SettingsFile() const { return m_place->settingsFile(); }

    // Lists the documents of `category` and its whole branch; nullptr lists the whole library.
    // `caption` is the category's name as the tree shows it.
    void RefreshLawList(const TMyData *category, const QString &caption = QString());
    void LvwLawSelectItem();
    void LvwLawDblClick();
    void BtnOpenClick();
    // Whether a drag over the list is accepted.
    bool LvwLawDragOver();
    void LvwLawEndDrag();

    // The document ID of row `row`; empty for no such row.
    QString RowId(int row) const;
    // Shows or hides the toolbar and the list (the viewer takes their place).
    void setListShown(bool shown);

    // Issue dates shown in an edit of the details dialog.
    void DbDateToMask(TMaskDateEdit *edit, const QString &stored) const;
    // Issuing units remembered in the settings file.
    QString LoadCallUnits() const;
    void SaveCallUnits(const QString &unit);

    // Offers only what the clerk may do (the place's rights), saying why in the tooltip.
    void ApplyRights();
    // Adding, editing and deleting documents.
    void BtnAddLawClick();
    void BtnModiLawClick();
    void BtnDelLawClick();

    // Importing many files: the button opens the review with no files yet, a drop of files or
    // folders from outside opens it with them, for `category` (nullptr: the top node) named `caption`.
    void BtnImportLawClick();
    void ImportLawFiles(const QStringList &paths, const TMyData *category, const QString &caption);
    // The files a drag brings from outside (local file URLs that exist); empty for any other drag.
    static QStringList DroppedFiles(const QMimeData *mime);
    // Opens the selected document's Office original in the desktop's program.
    void BtnOpenOriginalClick();

    // 打开所在文件夹: the folder that holds the selected document, opened on the desktop.
    void OpenFolderClick();
    // The list's context menu as it would show now: 打开, 修改, 删除, and the commands on the
    // document's own files.
    std::unique_ptr<QMenu> ListMenu();
    // The widths of the columns and the way dates are written, as the user left them on this
    // library; called once the library is known.
    void RestoreColumns();
    // Dates in the list as 2024-03-05 or 2024年3月5日, remembered for this library.
    void SetDateStyle(ListColumns::DateStyle style);
    // The list header's menu: the date styles.
    std::unique_ptr<QMenu> HeaderMenu();

    // 导出列表…: the documents the list shows, in its order, with every detail and the validity,
    // to an .xlsx or .csv file the user names. ExportList writes them (throws ZError in Chinese).
    void ExportListClick();
    void ExportList(const QString &path);

    // 设置时效性…: the validity of the selected documents, set at once for all of them.
    void SetValidityClick();
    // The validity dialog for `ids`, starting from `record`; true with `record` changed on OK.
    // `openId` gets a related document the user chose to open instead.
    bool EditValidity(const QStringList &ids, Validity::Record &record, QString *openId);
    // The documents a changing one is chosen from: the whole library.

    // Moves the selected documents to the category given; refills the list and tells the user
    // about every document that did not move whole.
    void MoveSelectedTo(const QString &targetId, const QString &targetPath, const QString &targetCode);
    DocumentService::MoveResult MoveLawFiles(const QString &id, const QString &targetId, const QString &targetPath,
                                             const QString &targetCode);

signals:
    // The user asked to see the document with this ID (empty: none chosen).
    void openRequested(const QString &documentId);
    // A drag of the list's rows started (true) or ended (false).
    void draggingChanged(bool dragging);
    // An import ended: categories may have been made for sub-folders.
    void documentsImported();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The commands on the selected document's own files, in the list's context menu.
    void addDocumentFileActions(QMenu &menu);
    void rememberColumns();

    QTimer *m_saveColumns = nullptr;
    bool m_restoringColumns = false;
    AdoConnection &m_db;
    SharedPlace m_place;
    // The chosen category; no value before the first choice. A default record is the top node.
    std::optional<TMyData> m_category;
    QString m_categoryName;
};
