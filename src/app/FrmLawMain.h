#pragma once
// The main window. The operations of the program keep their names as members of this window, each
// defined in its subsystem's ui/ folder and kept thin: read the widgets, call the subsystem's core
// service, write the widgets, show the messages. The rules and all SQL live in the services.
#include "categories/CategoryService.h"
#include "categories/MyData.h"
#include "library/DocumentService.h"
#include "storage/LawDatabase.h"

#include <QStringList>
#include <QTreeWidget>
#include <QWidget>
#include <memory>

class QWebEngineView;
class TRzPanel;
class TRzBitBtn;
class TRzSizePanel;
class TLawListView;
class TMaskDateEdit;
class QTreeWidgetItem;
class CatalogueWatcher;

// A category node of the tree; the record is released with the node.
class TLawTreeNode : public QTreeWidgetItem {
public:
    using QTreeWidgetItem::QTreeWidgetItem;
    std::unique_ptr<TMyData> Data;
};

class TFormLawMain : public QWidget {
    Q_OBJECT
public:
    // `programFile` is the program's own file; its folder is the application folder. Tests pass a
    // file in a temporary folder.
    explicit TFormLawMain(const QString &programFile = QString(), QWidget *parent = nullptr);
    ~TFormLawMain() override;

    // Fields.
    QString AppDir;      // ends with "/"
    QString LawDirPath;  // no "/" at its end
    bool LawDragging = false;

    // Controls, under their designer names.
    TRzPanel *RzPanel1 = nullptr, *RzPanel2 = nullptr, *RzPanel3 = nullptr, *RzPanel4 = nullptr,
             *RzPanel5 = nullptr, *RzPanel6 = nullptr, *RzPanel7 = nullptr, *RzPanel8 = nullptr;
    TRzSizePanel *RzSizePanel1 = nullptr;
    QTreeWidget *TreeLaw = nullptr;
    TLawListView *LvwLaw = nullptr;
    QWebEngineView *WebBrowser1 = nullptr;
    TRzBitBtn *BtnAdd = nullptr, *BtnModi = nullptr, *BtnDel = nullptr, *RzBitBtn12 = nullptr,
              *RzBitBtn11 = nullptr, *RzBitBtn3 = nullptr, *RzBitBtn1 = nullptr, *BtnCheck = nullptr;
    TRzBitBtn *BtnAddLaw = nullptr, *BtnModiLaw = nullptr, *BtnDelLaw = nullptr, *BtnOpen = nullptr,
              *BtnBack = nullptr;
    TRzBitBtn *BtnImportLaw = nullptr, *BtnOpenOriginal = nullptr;

    // Non-visual members. Each operation runs its own statements on the connection.
    AdoConnection ADOConnection1;

    // The core services over the open database and the current library folder.
    CategoryService Categories() { return CategoryService(ADOConnection1, LawDirPath); }
    DocumentService Documents() { return DocumentService(ADOConnection1, LawDirPath); }

    // Start-up.
    void FormCreate();
    QString SettingsFile() const { return AppDir + QStringLiteral("LawConfig.ini"); }

    // Handlers of the command bar.
    void BtnAddClick();
    void BtnModiClick();
    void BtnDelClick();
    void RzBitBtn12Click();
    void RzBitBtn11Click();
    void RzBitBtn3Click();
    void RzBitBtn1Click();

    // Reports the changes other programs make to the catalogue.
    CatalogueWatcher *Watcher = nullptr;
    bool CatalogueRefreshPending = false;

    // Tree.
    void LoadLawTree();
    // Another program changed the catalogue: the tree and the list are read again, the selected
    // category kept (later, when a dialog or a drag is under way).
    void CatalogueChanged();
    QTreeWidgetItem *FindParentNode(const QString &parentId) const;
    QString GetNodeFolder(QTreeWidgetItem *node) const;
    void TreeLawChange(QTreeWidgetItem *node);
    void TreeLawMouseEnter();
    // Whether a drag over the tree is accepted.
    bool TreeLawDragOver();
    void TreeLawDragDrop(QTreeWidgetItem *target);
    QTreeWidgetItem *TopNode() const;
    static TMyData *NodeData(QTreeWidgetItem *node);

    // Category editing.
    bool TypeNameExists(const QString &parentId, const QString &name);
    // Records the category, makes its folder and returns the new node's record.
    TMyData InsertLawType(const QString &name, const QString &parentId, const QString &parentRelFolder);
    QString NextTypeCode(const QString &parentId);
    void RenameLawType(const QString &id, const QString &name, const QString &newRelFolder, const QString &oldRelFolder);
    // Deletes the category's rows, then its folder.
    void DeleteLawType(const QString &id, const QString &relFolder);

    // Folder operations (full paths).
    bool DeleteFolderTree(const QString &folder, bool removeItself);
    bool RenameFolder(const QString &oldPath, const QString &newPath, QString *error = nullptr);
    void CopyFolderTree(const QString &source, const QString &destination, bool whole);

    // Document list.
    void RefreshLawList(QTreeWidgetItem *node);
    void LvwLawSelectItem();
    void LvwLawDblClick();
    // Whether a drag over the list is accepted.
    bool LvwLawDragOver();
    void LvwLawEndDrag();

    // Document viewer.
    bool OpenLawFile(int row);
    void BtnOpenClick();
    void BtnBackClick();
    QString MakeTextPage(const QString &textFile, const QStringList *words = nullptr);
    QString MakeImagePage(const QString &pictureFile);
    bool IsViewerShown() const;

    // Moving documents by dragging them onto the tree.
    DocumentService::MoveResult MoveLawFiles(const QString &id, const QString &targetId, const QString &targetPath,
                                             const QString &targetCode);
    // --- moving: further members below this line
    // Shows `node` as the place where a drop would land (nullptr: none).
    void TreeLawDropTarget(QTreeWidgetItem *node);

    // Searches and the search-hit view.
    // --- searches: further members below this line
    // They read the open criteria dialog (FormQuery) and fill the open results window
    // (FormQueryResult). `categoryId` is the chosen category's ObjID, "0" for the whole library.
    void RunGeneralSearch(const QString &categoryId);
    // Fills `searchWords` with the content words and lists the files that hold them all; false
    // when the user cancelled the reading.
    bool RunFullTextSearch(const QString &categoryId, QStringList &searchWords);
    // Shows the results window's row `row` (or nothing for -1) with `words` marked; false when no
    // row is given or its file is missing.
    bool ShowHitFile(int row, const QStringList *words);

    // Library location.
    // --- location: further members below this line

    // The library check: lists rows and files that do not go together and offers the repairs.
    // `afterUncleanEnd`: run at start because the last run did not end cleanly (silent when all is well).
    void BtnCheckClick();
    void CheckLibrary(bool afterUncleanEnd);

    // Issue dates.
    QString MaskDateToDb(const QString &editText) const;
    void DbDateToMask(TMaskDateEdit *edit, const QString &stored) const;

    // Issuing units remembered in the settings file.
    QString LoadCallUnits() const;
    void SaveCallUnits(const QString &unit);

    // Adding, editing and deleting documents.
    void BtnAddLawClick();
    QString InsertLawInfo(const QString &fileName, const QString &categoryId, const QString &queryWord,
                          const QString &callUnit, const QString &callCode, const QString &callDate,
                          const QString &path);
    void BtnModiLawClick();
    void UpdateLawInfo(const QString &queryWord, const QString &callUnit, const QString &id,
                       const QString &callDate, const QString &callCode);
    void BtnDelLawClick();

    // Importing many files: the button opens the review with no files yet, a drop of files or
    // folders from outside opens it with them, for `node`'s category.
    void BtnImportLawClick();
    void ImportLawFiles(const QStringList &paths, QTreeWidgetItem *node);
    // Whether a drag brings files from outside (file URLs) that may be imported.
    static QStringList DroppedFiles(const class QMimeData *mime);
    // Opens the selected document's Office original in the desktop's program.
    void BtnOpenOriginalClick();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void BuildLayout();
    void ConnectHandlers();
};

// The two windows that live for the whole run.
extern TFormLawMain *FormLawMain;
