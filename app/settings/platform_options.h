// A machine's options on the Video, Audio and Others settings pages.
//
// Each page shows the options whose OptionInfo::page is its own: a check box
// (kind CheckBox) or a label and a combo box (kind List) per option, one grid
// row each from the page's first option row on. Every option widget carries
// the property "cfg-index" (the option's position in the machine's whole
// list); check and combo boxes also "index" (the option's name).
//
// A change of an option whose flags hold affect bits (0-15) announces the
// pair (whole flags word, affect value of the choice); the dialog hands it to
// affect() of all three pages, which enables or disables the widgets whose
// enableMask or disableMask shares a bit with the mask (the value is tested
// against the mask's bits only; enableMask wins over disableMask).
//
// Choices are stored per platform in
// "Global/Platform-<name>/Options/Item<index=\"<escaped name>\">" attribute
// "value" (bool or the combo position). Absent nodes read as unchecked or
// item 0; a stored position outside the items leaves the combo box without a
// current item, announces nothing and saves back -1.
//
// PlatformOptionWidgets is the machinery; each page owns one and forwards
// its slots to it. GUI thread only.
#pragma once

#include <QList>
#include <QString>

#include <functional>

#include "atarray.h"
#include "platform.h"

class AXObject;
class QCheckBox;
class QComboBox;
class QGridLayout;
class QObject;
class QWidget;

// The path below the settings node of an option's stored choice.
QString optionItemPath(const QString &platformPath, const AString &name);

// The stored choices of the platform, one entry per option of kind CheckBox
// (0 or 1) or List (the stored position, unchecked), in list order; creates
// every absent "Item" node with a value-less "value".
ATArray<int> optionValues(AXObject *settings, const QString &platformName,
                          const ATArray<OptionInfo> &options);

class PlatformOptionWidgets
{
public:
    PlatformOptionWidgets(QWidget *page, QGridLayout *grid, int pageNumber, int firstRow);

    // Replaces the widgets by those of the list's options of this page; the
    // callbacks connect each new check box and combo box (the combo box after
    // its item 0 is made current).
    void build(const ATArray<OptionInfo> &list, const std::function<void(QCheckBox *)> &connectCheck,
               const std::function<void(QComboBox *)> &connectCombo);

    // The pair a change of the sender announces; false when the sender is
    // none of the option widgets, the option has no affect bits, or the combo
    // box has no current item.
    bool checkBoxChanged(const QObject *sender, bool checked, int *mask, int *value) const;
    bool comboChanged(const QObject *sender, int position, int *mask, int *value) const;

    void affect(int mask, int value);
    void save(AXObject *settings, const QString &platformPath);
    // Loads every widget's choice, then calls announce with its pair.
    void load(AXObject *settings, const QString &platformPath,
              const std::function<void(int, int)> &announce);

    ATArray<OptionInfo> options;
    QList<QWidget *> widgets;

private:
    const OptionInfo *optionOf(const QObject *widget) const;
    bool announcement(const OptionInfo &o, int choice, bool last, int *mask, int *value) const;

    QWidget *page_;
    QGridLayout *grid_;
    int pageNumber_;
    int firstRow_;
};
