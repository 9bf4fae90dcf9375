// Annotator: the modal editor of one game's annotation record (title,
// developer, year, genre, rating, players, emulation level, banner picture,
// free text and bug reports).
//
// The record is an AXObject tree; this class is the one owner of its keys:
//   root attribute "ver"          program version of the last judgement
//   "legend" attributes           "name", "dev", "year", "genre" (UTF-8
//                                 texts), "mark" 0-5, "emulevel" 0-100,
//                                 "players" 1-8 (64-bit integers written,
//                                 read back from text with toInt, clamped)
//   "banner" value                base64 of a picture (PNG when written);
//                                 only the first is read or written
//   "annotation" value            base64 of compressPacked(UTF-8 text);
//                                 absent when the text is empty
//   "bugreport"/"entry"           "type" and "info", one per report;
//                                 absent when there are none
// Unknown attributes and children are carried through in their order.
//
// The library drives it: construct with the settings node, setPicture with
// the default banner, load with the record, exec(); on 1 it copies `record`
// and saves the ".anno" file.  The record is written back only when an
// accepted run closes; Cancel, the frame's close button and Escape write
// nothing.  The dialog reads and writes no file and sends nothing; it keeps
// its geometry (and the bug-report dialog's) under the settings node as
// lower-case hex text ("window", "bugreport-window").
//
// Damaged values never fail: a banner that is no picture shows empty, an
// annotation that does not decode gives an empty text, numbers that are not
// numbers read 0 and are clamped by the sliders.
#pragma once

#include <QDialog>
#include <QImage>

#include "axobject.h"

class QLabel;
class QLineEdit;
class QMenu;
class QSlider;
class QTextEdit;
class QTreeWidget;
class QTreeWidgetItem;

class Annotator : public QDialog
{
    Q_OBJECT
public:
    Annotator(QWidget *parent, AXObject *settings);
    // Stores the window geometry under the settings node.
    ~Annotator() override;

    // The default banner: shown, kept, and written as the record's first
    // "banner".  The caller scales it into 320 x 240 first.
    void setPicture(const QImage &picture);
    // A deep copy of the record (children in order) fills the dialog.
    void load(const AXObject &source);

    QLineEdit *genreEdit;
    QLineEdit *nameEdit;
    QLineEdit *developerEdit;
    QLineEdit *yearEdit;
    QTextEdit *annotationEdit;
    QSlider *compatSlider;
    QSlider *playersSlider;
    QSlider *markSlider;
    QLabel *pictureLabel;
    QLabel *compatLabel;
    QLabel *playersLabel;
    QLabel *markLabel;
    QTreeWidget *bugTree;
    AXObject record;
    AXObject *settings;
    QMenu *popupMenu;
    QImage defaultPicture;

public slots:
    void slotAccept();
    void slotReject();
    // A new report through the bug-report dialog; stamps the version.
    void slotAdd();
    // Deletes the selected reports; stamps the version when there were any.
    void slotRem();
    // Follows the three sliders with their labels; a move of compatSlider
    // stamps the version.
    void sliders(int value);
    // Edits one report through the bug-report dialog (no stamp).
    void slot_bgClicked(QTreeWidgetItem *item, int column);
    // The picture menu: "replace" asks for a file, anything else deletes.
    void slot_popup();

protected:
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    // Writes the widgets back into `record` when the result is 1; never
    // turns a close into a rejection.
    void closeEvent(QCloseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void stamp();
    void replacePicture();
    void showBanner(const QImage &picture);
    // Runs one bug-report dialog; true when it was accepted.
    bool runBugReport(const QString *type, const QString *info, QString &typeOut,
                      QString &infoOut);
};
