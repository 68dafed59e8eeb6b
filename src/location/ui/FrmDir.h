#pragma once
// The folder picker: a path edit over a tree of the file system's folders, OK and Cancel. Made for
// one command; the caller sets the caption and InitialPath, shows it modally and reads Edit1.
#include <QDialog>
#include <QString>
#include <functional>

class QLineEdit;
class QPushButton;
class QTreeView;
class TFolderTreeModel;
class TRzPanel;

class TFormDir : public QDialog {
    Q_OBJECT
public:
    explicit TFormDir(QWidget *parent = nullptr);

    TRzPanel *Panel1 = nullptr; // top: the path edit
    QLineEdit *Edit1 = nullptr;
    TRzPanel *Panel2 = nullptr; // middle: the folder tree
    TRzPanel *Panel3 = nullptr; // bottom
    TRzPanel *Panel4 = nullptr; // right of the bottom: the buttons
    QPushButton *BitBtn1 = nullptr; // 确定
    QPushButton *BitBtn2 = nullptr; // 取消

    QTreeView *FolderTree = nullptr;
    TFolderTreeModel *FolderModel = nullptr;

    // The folder to select when the dialog is shown.
    QString InitialPath;
    // Asked before a chosen path is accepted or created: the notice that refuses it, or empty.
    std::function<QString(const QString &path)> CheckPath;

    void FormCreate();
    void FormResize();
    void FormShow();
    void FolderTreeChange();
    void Edit1Change();
    void BitBtn1Click();

    // Selects the folder at `path` in the tree (opening it down to there); false when the tree
    // has no such folder, and then nothing is selected.
    bool SelectFolder(const QString &path);
    // The path of the selected node: a file-system path, or the display name of a virtual node.
    QString SelectedPath() const;

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The folders above the selected one load after it is selected, and push it out of view;
    // the view follows it until the user takes over.
    bool m_keepSelectionInView = false;
    void keepSelectionInView();
};
