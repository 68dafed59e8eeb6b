#pragma once
// The category-name dialog, made by the category tree pane and reused for every add and rename.
#include <QDialog>

class QFrame;
class QLabel;
class QLineEdit;
class TRzBitBtn;

class TFormType : public QDialog {
    Q_OBJECT
public:
    explicit TFormType(QWidget *parent = nullptr);

    QFrame *Bevel1 = nullptr;
    QLabel *RzLabel1 = nullptr;
    QLineEdit *EdtLawName = nullptr;
    TRzBitBtn *RzBitBtn1 = nullptr; // 确定
    TRzBitBtn *RzBitBtn2 = nullptr; // 取消

    void EdtLawNameChange();
    // 确定: refuses a name that cannot be a category's folder name, else closes with OK.
    void RzBitBtn1Click();
    void FormShow();

protected:
    void showEvent(QShowEvent *event) override;
};

