// Option widgets, the affect mechanism and the stored choices.
#include "platform_options.h"

#include "axobject.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QVariant>

namespace {

// Property holding the option's position in options; it is set on every option widget, labels
// included.
const char *const kCfgIndex = "cfg-index";
// Property holding the option's name; only check and combo boxes carry it, and save() and load()
// read it.
const char *const kIndex = "index";

AXObject *itemNode(AXObject *settings, const QString &platformPath, const AString &name)
{
    return settings->node(AString(optionItemPath(platformPath, name)));
}

} // namespace

QString optionItemPath(const QString &platformPath, const AString &name)
{
    // The escaped name becomes the node's index attribute, so each option has one Item node below
    // "<platformPath>/Options".
    return platformPath + QStringLiteral("/Options/Item<index=") +
           AXObject::escape(name, true).toQString() + QLatin1Char('>');
}

ATArray<int> optionValues(AXObject *settings, const QString &platformName,
                          const ATArray<OptionInfo> &options)
{
    ATArray<int> values;
    const QString path = QStringLiteral("Global/Platform-") + platformName;
    for (int i = 0; i < options.length(); ++i) {
        const OptionInfo &o = options.at(i);
        // Only CheckBox and List options are stored, so positions in values count those kinds only
        // and need not match positions in options.
        if (o.kind != OptionInfo::CheckBox && o.kind != OptionInfo::List)
            continue;
        const AVariant &v = itemNode(settings, path, o.name)->attribute(AString("value"));
        // A check box reads as 0 or 1. A list reads as the stored position, which is not checked
        // against its items here.
        values.append(o.kind == OptionInfo::CheckBox ? (v.toBool() ? 1 : 0) : int(v.toInt()));
    }
    return values;
}

PlatformOptionWidgets::PlatformOptionWidgets(QWidget *page, QGridLayout *grid, int pageNumber,
                                             int firstRow)
    : page_(page), grid_(grid), pageNumber_(pageNumber), firstRow_(firstRow)
{
}

void PlatformOptionWidgets::build(const ATArray<OptionInfo> &list,
                                  const std::function<void(QCheckBox *)> &connectCheck,
                                  const std::function<void(QComboBox *)> &connectCombo)
{
    // A whole copy of the list is kept because each widget's cfg-index points into it, and
    // optionOf and affect() read through that index.
    options = list;
    // The previous widgets are taken out of the grid and deleted first, so a rebuild leaves no
    // stale rows.
    for (QWidget *w : widgets) {
        grid_->removeWidget(w);
        delete w;
    }
    widgets.clear();

    int row = firstRow_;
    for (int i = 0; i < options.length(); ++i) {
        const OptionInfo &o = options.at(i);
        if (o.page != pageNumber_)
            continue;
        // titles[0] is the caption and titles[1..] are the combo items, so combo position p shows
        // titles[p + 1].
        const QString caption = o.titles.isEmpty() ? QString() : o.titles.at(0).toQString();
        if (o.kind == OptionInfo::CheckBox) {
            auto *box = new QCheckBox(caption, page_);
            box->setProperty(kIndex, o.name.toQString());
            box->setProperty(kCfgIndex, i);
            widgets.append(box);
            grid_->addWidget(box, row++, 0);
            connectCheck(box);
        } else if (o.kind == OptionInfo::List) {
            auto *label = new QLabel(caption, page_);
            auto *combo = new QComboBox(page_);
            widgets.append(label);
            widgets.append(combo);
            grid_->addWidget(label, row, 0);
            grid_->addWidget(combo, row++, 1);
            combo->setProperty(kIndex, o.name.toQString());
            combo->setProperty(kCfgIndex, i);
            // The label carries cfg-index but not index. affect() therefore enables or disables it
            // together with its combo, while save() and load() pass over it because it is neither
            // box.
            label->setProperty(kCfgIndex, i);
            for (int t = 1; t < o.titles.length(); ++t)
                combo->addItem(o.titles.at(t).toQString());
            // Item 0 is made current before connectCombo runs, so this first selection reaches no
            // slot.
            combo->setCurrentIndex(0);
            connectCombo(combo);
        }
    }
}

const OptionInfo *PlatformOptionWidgets::optionOf(const QObject *widget) const
{
    // Only widgets built by this object are answered; a sender from another page's instance gives
    // null.
    if (!widget || !widgets.contains(const_cast<QWidget *>(qobject_cast<const QWidget *>(widget))))
        return nullptr;
    bool ok = false;
    const int i = widget->property(kCfgIndex).toInt(&ok);
    // A missing or out-of-range cfg-index also gives null.
    return ok && i >= 0 && i < options.length() ? &options.at(i) : nullptr;
}

// The affect value of a choice: the entry at choice, or the last entry for
// a checked box (last set).
bool PlatformOptionWidgets::announcement(const OptionInfo &o, int choice, bool last, int *mask,
                                         int *value) const
{
    if (!(o.flags & OptionInfo::AffectMask))
        return false;
    const ATArray<int> &v = o.affectValues;
    // Example with affectValues {4, 8, 16}: combo choice 1 gives 8, a checked box (last) gives 16,
    // and an unchecked box (choice 0) gives 4. An index outside the array, such as -1 for an empty
    // array, gives 0.
    const int at = last ? v.length() - 1 : choice;
    *mask = o.flags;
    *value = at >= 0 && at < v.length() ? v.at(at) : 0;
    return true;
}

bool PlatformOptionWidgets::checkBoxChanged(const QObject *sender, bool checked, int *mask,
                                            int *value) const
{
    const OptionInfo *o = qobject_cast<const QCheckBox *>(sender) ? optionOf(sender) : nullptr;
    return o && announcement(*o, 0, checked, mask, value);
}

bool PlatformOptionWidgets::comboChanged(const QObject *sender, int position, int *mask,
                                         int *value) const
{
    // Position -1, meaning no current item, announces nothing.
    if (position < 0)
        return false;
    const auto *combo = qobject_cast<const QComboBox *>(sender);
    const OptionInfo *o = combo ? optionOf(sender) : nullptr;
    // The choice is read from currentIndex(), not from position.
    return o && announcement(*o, combo->currentIndex(), false, mask, value);
}

void PlatformOptionWidgets::affect(int mask, int value)
{
    for (QWidget *w : widgets) {
        const int i = w->property(kCfgIndex).toInt();
        if (i < 0 || i >= options.length())
            continue;
        const OptionInfo &o = options.at(i);
        // The enable test checks mask against value, not the widget's own bits. Example: mask 5,
        // value 4, enableMask 1: 5 & 1 matches, and 5 & 4 = 4 is nonzero, so the widget is
        // enabled. A widget matching neither mask keeps its state.
        if (mask & o.enableMask)
            w->setEnabled((mask & value) != 0);
        else if (mask & o.disableMask)
            w->setEnabled((mask & value) == 0);
    }
}

void PlatformOptionWidgets::save(AXObject *settings, const QString &platformPath)
{
    // The Options node is created even when this page has no widgets.
    settings->node(AString(platformPath + QStringLiteral("/Options")));
    for (QWidget *w : widgets) {
        const AString name(w->property(kIndex).toString());
        // Labels are skipped. A combo box without a current item stores -1.
        if (auto *box = qobject_cast<QCheckBox *>(w))
            itemNode(settings, platformPath, name)->setAttribute(AString("value"), AVariant(box->isChecked()));
        else if (auto *combo = qobject_cast<QComboBox *>(w))
            itemNode(settings, platformPath, name)->setAttribute(AString("value"), AVariant(combo->currentIndex()));
    }
}

void PlatformOptionWidgets::load(AXObject *settings, const QString &platformPath,
                                 const std::function<void(int, int)> &announce)
{
    for (QWidget *w : widgets) {
        const AString name(w->property(kIndex).toString());
        int mask = 0, value = 0;
        if (auto *box = qobject_cast<QCheckBox *>(w)) {
            box->setChecked(itemNode(settings, platformPath, name)->attribute(AString("value")).toBool());
            // Announces after each setChecked, so affect bits are reapplied even when the loaded
            // state did not change.
            if (checkBoxChanged(box, box->isChecked(), &mask, &value))
                announce(mask, value);
        } else if (auto *combo = qobject_cast<QComboBox *>(w)) {
            const long long stored = itemNode(settings, platformPath, name)->attribute(AString("value")).toInt();
            // A stored position outside 0..count-1 gives index -1, for which comboChanged
            // announces nothing.
            combo->setCurrentIndex(stored >= 0 && stored < combo->count() ? int(stored) : -1);
            if (comboChanged(combo, combo->currentIndex(), &mask, &value))
                announce(mask, value);
        }
    }
}
