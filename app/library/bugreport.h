// bugReport: the small modal dialog in which the user describes one
// emulation bug of a game: a category from a fixed list and a one-line
// description.
//
// Only the annotation editor (annotator.h) makes one, per report added or
// edited: it may preset typeBox and descriptionEdit, runs the dialog with
// exec(), reads typeBox's current text and the description after a run that
// returned 1, and deletes it.  The stored category is the shown (translated)
// text.  OK with an empty description ends the run as a cancel; closing
// through the frame or with Escape returns 0.  The dialog stores nothing,
// sends nothing and writes no file.
#pragma once

#include <QDialog>

class QComboBox;
class QLineEdit;

class bugReport : public QDialog
{
    Q_OBJECT
public:
    explicit bugReport(QWidget *parent);
    ~bugReport() override;

    QComboBox *typeBox;
    QLineEdit *descriptionEdit;

public slots:
    // 1 when the description is not empty (not trimmed), else 0; then closes.
    void slotAccept();
    // 0, then closes.
    void slotReject();

protected:
    // Lets the close happen without the base dialog's rejection, so the run
    // returns the result set before.
    void closeEvent(QCloseEvent *event) override;
    // Every show starts from result 0.
    void showEvent(QShowEvent *event) override;
};
