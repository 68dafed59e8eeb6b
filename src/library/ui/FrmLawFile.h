#pragma once
// The details dialog: the file of a document to add and its details (subject words, issuing
// unit, document number, issue date). It only gathers and checks the input and returns a modal
// result; the main window does all database and file work. In modify mode (file name box
// disabled) only the lengths are checked.
#include <QDialog>
#include <QStringList>

class QComboBox;
class QFileDialog;
class QFrame;
class QKeyEvent;
class QLabel;
class QLineEdit;
class TMaskDateEdit;
class TRzBitBtn;
class TRzPanel;

class TFormLawFile : public QDialog {
    Q_OBJECT
public:
    // `settingsFile` is "LawConfig.ini", where the last filter of the open-file dialog is kept.
    explicit TFormLawFile(const QString &settingsFile, QWidget *parent = nullptr);

    // The filter of OpenDialog1 in its "shown|patterns|shown|patterns…" form.
    static QString openDialogFilter();
    // The filter as Qt name filters, one per entry in order: the shown text followed by the
    // patterns in parentheses (hidden in the dialog). The patterns ignore letter case, as file
    // names do on the system the library comes from ("*.doc" also takes "A.DOC" and "a.Doc"),
    // and "*.*" takes every file, with or without a dot.
    static QStringList qtNameFilters(const QString &filter);
    // The 1-based entry of `filters` that the file dialog reports as `selected` (it reports the
    // shown text alone while the details are hidden); 0 when none.
    static int nameFilterIndex(const QStringList &filters, const QString &selected);

    QFrame *Bevel1 = nullptr;
    QLabel *RzLabel1 = nullptr, *RzLabel2 = nullptr, *RzLabel3 = nullptr, *RzLabel4 = nullptr,
           *RzLabel5 = nullptr;
    QLineEdit *EdtLawFileName = nullptr;
    TRzBitBtn *RzBitBtn1 = nullptr; // "..." browse
    QLineEdit *EdtQueryWord = nullptr;
    QComboBox *CmbUnit = nullptr;
    QLineEdit *EdtFileCode = nullptr;
    TMaskDateEdit *EdtDate = nullptr;
    TRzPanel *RzPanel4 = nullptr;
    TRzBitBtn *RzBitBtn2 = nullptr; // 确定
    // 时效性…: shown when a stored document is changed.
    TRzBitBtn *BtnValidity = nullptr;
    // 变更记录…: the document's history, shown where the catalogue keeps one.
    TRzBitBtn *BtnHistory = nullptr;
    TRzBitBtn *RzBitBtn3 = nullptr; // 取消
    // The open-file dialog, run through Msg::runModal so that tests can pick a file in it.
    QFileDialog *OpenDialog1 = nullptr;

    // Handlers.
    void EdtLawFileNameChange();
    void RzBitBtn1Click();
    void EdtDateExit();
    void RzBitBtn2Click();

    // Tidies a date edit as the focus leaves it.
    void NormalizeMaskDate(TMaskDateEdit *edit);
    // The length limits, in GBK bytes; the first failing one shows its message and takes the focus.
    bool ValidateDetails();
    // The filter index (counted from 1) last used in OpenDialog1; 0 when unknown.
    int ReadOpenIndex() const;
    void WriteOpenIndex(int index);

    QString settingsFile() const { return m_settingsFile; }

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    QString m_settingsFile;
    // Filling the unit list must not put its first entry into the box, as Qt's combo box does.
    QString m_unitTextBefore;
    bool m_unitUnsetBefore = true;
};
