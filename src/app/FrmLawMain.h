#pragma once
// The main window. It builds the layout, makes the panes (each subsystem's ui/ folder holds its
// own, with its widgets and commands) and connects their signals; the commands themselves live in
// the panes, the rules and all SQL in the core services.
#include "storage/LawDatabase.h"
#include "storage/LibraryPlace.h"

#include <QWidget>

class CatalogueWatcher;
class QLabel;
class TCategoryTreePane;
class TChangeLogCommand;
class TRecycleBinCommand;
class TDocumentListPane;
class TLibraryCheckCommand;
class TLocationCommand;
class TRzBitBtn;
class TRzPanel;
class TRzSizePanel;
class TSearchCommands;
class TViewerPane;

class TFormLawMain : public QWidget {
    Q_OBJECT
public:
    // `programFile` is the program's own file; its folder is the application folder. Tests pass a
    // file in a temporary folder.
    explicit TFormLawMain(const QString &programFile = QString(), QWidget *parent = nullptr);
    ~TFormLawMain() override;

    // The panes.
    TCategoryTreePane *Tree() const { return m_tree; }
    TDocumentListPane *List() const { return m_list; }
    TViewerPane *Viewer() const { return m_viewer; }
    TSearchCommands *Search() const { return m_search; }
    TLocationCommand *Location() const { return m_location; }
    TLibraryCheckCommand *Check() const { return m_check; }
    TChangeLogCommand *Changes() const { return m_changes; }
    TRecycleBinCommand *Bin() const { return m_bin; }

    // The application folder (ends with "/"), the library folder (no "/" at its end) and the
    // settings file, as the panes share them.
    QString AppDir() const { return m_place->appDir; }
    QString LawDirPath() const { return m_place->lawDirPath; }
    QString SettingsFile() const { return m_place->settingsFile(); }

    // The layout's own controls, under their designer names.
    TRzPanel *RzPanel1 = nullptr, *RzPanel2 = nullptr, *RzPanel3 = nullptr, *RzPanel6 = nullptr;
    TRzSizePanel *RzSizePanel1 = nullptr;
    TRzBitBtn *RzBitBtn1 = nullptr; // 退出
    // 重新连接: shown while the catalogue could not be opened; opens it again as the start does.
    TRzBitBtn *BtnReconnect = nullptr;
    // The status line below the panes: how far the recognition of scans in the background is,
    // shown only while it runs.
    QLabel *LblScanProgress = nullptr;

    // Each operation runs its own statements on the connection.
    AdoConnection ADOConnection1;
    // Reports the changes other programs make to the catalogue.
    CatalogueWatcher *Watcher = nullptr;

    // Start-up.
    void FormCreate();
    void RzBitBtn1Click();
    void BtnReconnectClick();

private:
    void BuildLayout();
    void SetTabOrder();
    void rememberSplitter();
    void showScanProgress();
    void ConnectPanes();
    // Opens the configured catalogue and shows what it holds; throws when it cannot be opened.
    void OpenCatalogue();
    // Offers the commands that need the catalogue only while it is open (and as the rights allow).
    void ApplyCatalogueState();

    SharedPlace m_place;
    TCategoryTreePane *m_tree = nullptr;
    TDocumentListPane *m_list = nullptr;
    TViewerPane *m_viewer = nullptr;
    TSearchCommands *m_search = nullptr;
    TLocationCommand *m_location = nullptr;
    TLibraryCheckCommand *m_check = nullptr;
    TChangeLogCommand *m_changes = nullptr;
    TRecycleBinCommand *m_bin = nullptr;
    // Why the application folder could not be made ready (the file catalogue is then missing).
    QString m_placeError;
    // The start's steps that run once, at the first opening of the catalogue.
    bool m_runBegun = false;
};

// The program's main window while it runs.
extern TFormLawMain *FormLawMain;
