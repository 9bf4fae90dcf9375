// The input page of the settings dialog: the binding rows of the current
// platform, one per emulated controller in controller order.
//
// Each row is an item of bindingList carrying the controller type identifier
// (Qt::UserRole), the binding text (Qt::UserRole + 1), "id=text" for display,
// the type's element identifiers as tooltip and a warning icon when the row
// lies beyond the platform's controller capacity. A binding text is parts
// separated by ",", one per element; a part is alternatives separated by "|",
// each a host input code with an optional tail (input_codes.h); a yes/no
// element's part is the constant "1" or anything else for no.
//
// The settings dialog loads the rows from "Global/Platform-<name>/Input",
// saves them back on close, and the main window has them collected into the
// front end's binding map and live input records after every platform switch
// and every run of the dialog.
//
// Widget side: a type box and the buttons "Создать" (capture a new row),
// "Дополнить" (capture and add each code as a further alternative of its
// part), "Переопределить" (capture anew), "Редактировать" (type the text) and
// "Удалить"; rows are reordered by dragging, and the page, as the list's event
// filter, re-marks them on Enter, ChildAdded and ChildRemoved. The poller's
// joystick press and move signals (only these) reach the capture dialog.
//
// Binding texts are typed by the user: collection skips an alternative whose
// code is no host input code or whose range tail is not two numbers (one
// "Warning::> " log line each) and collects the rest; the text itself is kept
// and saved as written.
#pragma once

#include <QMultiHash>
#include <QString>
#include <QWidget>

#include <functional>

#include "atarray.h"
#include "frontend.h"
#include "platform.h"

class AXObject;
class QCheckBox;
class QComboBox;
class QListWidget;
class QListWidgetItem;
class qfConfigInputDialog;
class qfRawInput;

// An axis value with three decimals; magnitudes below 0.001 print as "0.000".
QString axisValueText(double value);

class qfConfigInput : public QWidget
{
    Q_OBJECT
public:
    enum Role { IdRole = Qt::UserRole, TextRole = Qt::UserRole + 1 };

    explicit qfConfigInput(qfRawInput *rawInput = nullptr, QWidget *parent = nullptr);
    ~qfConfigInput() override;

    // The platform's controller capacity and types (a shared copy is kept);
    // empties the rows.
    void setPlatform(int capacity, const ATArray<ControllerInfo> &types, const QString &name);

    void loadConfig(AXObject *inputNode);
    void saveConfig(AXObject *inputNode);
    // Replaces the map's and the records' content with the rows' bindings.
    void collectBindings(QMultiHash<QString, QString> *map, ATArray<feInputData> *records);

    // The first type whose id equals the text as UTF-8 bytes, or -1.
    int controllerIndex(const QString &id) const;
    // The type's element ids joined by ","; empty for an index out of range.
    QString controlIds(int typeIndex) const;
    // Warning icons on the known rows beyond the capacity.
    void updateMarks();

    // A new row at the end (display text, roles and tooltip set).
    QListWidgetItem *appendRow(const QString &id, const QString &text);
    // Sets a row's binding text and its display text.
    static void setRowText(QListWidgetItem *item, const QString &text);

    bool eventFilter(QObject *watched, QEvent *event) override;

    // Asks for a row's binding text (title, label, initial text); false when
    // cancelled. QInputDialog::getText by default, replaced by tests.
    std::function<bool(const QString &title, const QString &label, QString *text)> askText;

    QComboBox *typeBox;
    QListWidget *bindingList;
    QCheckBox *hideCursorBox;
    QString platformName;
    int capacity = 0;
    ATArray<ControllerInfo> controllers;
    qfConfigInputDialog *captureDialog;

public slots:
    void slot_Create();
    void slot_Extending();
    void slot_Redefine();
    void slot_Edit();
    void slot_Delete();

protected:
    qfRawInput *rawInput;

private:
    // Runs a capture for the type; the captured text or empty.
    QString capture(int type);
    // The current row and its type, or null.
    QListWidgetItem *currentRow(int *type) const;
    bool takesPart(int &total, int type) const;
};
