// Input page, data side: rows, storage, marks and collection.
#include "qfconfiginput.h"

#include "input_codes.h"
#include "qfconfiginputdialog.h"
#include "qfrawinput.h"

#include "atranslation.h"
#include "axobject.h"
#include "skin.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDebug>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QPushButton>
#include <QIcon>
#include <QListWidget>
#include <QSet>
#include <QVBoxLayout>

#include <cstring>

namespace {

// Passes a source-language literal through translate() for captions and titles.
QString trText(const char *russian)
{
    return translate(AString(russian)).toQString();
}

} // namespace

qfConfigInput::qfConfigInput(qfRawInput *rawInput, QWidget *parent)
    : QWidget(parent), rawInput(rawInput)
{
    // askText is a replaceable hook that slot_Edit calls. It shows an input dialog prefilled with
    // *text, writes the entered text back, and returns whether the dialog was accepted.
    askText = [this](const QString &title, const QString &label, QString *text) {
        bool ok = false;
        *text = QInputDialog::getText(this, title, label, QLineEdit::Normal, *text, &ok);
        return ok;
    };
    auto *layout = new QVBoxLayout(this);
    auto *buttonFrame = new QFrame(this);
    auto *buttonLayout = new QVBoxLayout(buttonFrame);
    auto *rowFrame = new QFrame(this);
    auto *rowLayout = new QHBoxLayout(rowFrame);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    typeBox = new QComboBox(this);
    bindingList = new QListWidget(this);
    bindingList->setSelectionMode(QAbstractItemView::SingleSelection);
    // Rows can be dragged into a new order. Order matters because updateMarks and collectBindings
    // add controller sizes in row order.
    bindingList->setDragDropMode(QAbstractItemView::InternalMove);
    // Lets eventFilter recompute marks on events reaching the list.
    bindingList->installEventFilter(this);
    buttonLayout->addWidget(typeBox, 0, Qt::AlignTop);
    // Each caption is paired with its slot; the buttons stack in this order below the type box.
    const struct
    {
        const char *caption;
        void (qfConfigInput::*slot)();
    } buttons[] = {{"Создать", &qfConfigInput::slot_Create},
                   {"Дополнить", &qfConfigInput::slot_Extending},
                   {"Переопределить", &qfConfigInput::slot_Redefine},
                   {"Редактировать", &qfConfigInput::slot_Edit},
                   {"Удалить", &qfConfigInput::slot_Delete}};
    for (const auto &b : buttons) {
        auto *button = new QPushButton(trText(b.caption), buttonFrame);
        connect(button, &QPushButton::clicked, this, b.slot);
        buttonLayout->addWidget(button);
    }
    rowLayout->addWidget(bindingList);
    rowLayout->addWidget(buttonFrame);
    hideCursorBox = new QCheckBox(trText("Скрывать курсор в полноэкранном режиме"), this);
    layout->addWidget(rowFrame);
    layout->addWidget(hideCursorBox);

    captureDialog = new qfConfigInputDialog(rawInput, this);
    // Without a raw input source, the capture dialog receives no joystick events.
    if (rawInput) {
        connect(rawInput, &qfRawInput::rawJoyMoveEvent, captureDialog,
                &qfConfigInputDialog::rawJoyMoveEvent);
        connect(rawInput, &qfRawInput::rawJoyPressEvent, captureDialog,
                &qfConfigInputDialog::rawJoyPressEvent);
    }
}

qfConfigInput::~qfConfigInput()
{
    // Detaches the filter before the QWidget base destructor deletes bindingList, so no event
    // reaches eventFilter of a partly destroyed object.
    bindingList->removeEventFilter(this);
}

void qfConfigInput::setPlatform(int newCapacity, const ATArray<ControllerInfo> &types,
                                const QString &name)
{
    // Rows are dropped as well, since their ids refer to the previous controller list.
    typeBox->clear();
    bindingList->clear();
    platformName = name;
    capacity = newCapacity;
    controllers = types;
    for (int i = 0; i < controllers.length(); ++i) {
        const AString &title = controllers.at(i).title;
        typeBox->addItem(QString::fromUtf8(title.constData(), title.length()));
    }
    if (typeBox->count() > 0)
        typeBox->setCurrentIndex(0);
}

QString axisValueText(double value)
{
    if (value > -0.001 && value < 0.001)
        value = 0.0;
    return QString::number(value, 'f', 3);
}

QString qfConfigInput::capture(int type)
{
    // exec() blocks until the dialog closes. An empty result means nothing was captured, and every
    // caller then returns.
    captureDialog->setController(controllers.at(type), platformName);
    captureDialog->exec();
    return captureDialog->resultText();
}

QListWidgetItem *qfConfigInput::currentRow(int *type) const
{
    QListWidgetItem *item = bindingList->currentItem();
    if (!item)
        return nullptr;
    *type = controllerIndex(item->data(IdRole).toString());
    // A row whose id matches no controller of the platform counts as no selection.
    return *type < 0 ? nullptr : item;
}

void qfConfigInput::slot_Create()
{
    const int t = typeBox->currentIndex();
    if (typeBox->count() == 0 || t < 0 || t >= controllers.length())
        return;
    const QString text = capture(t);
    if (text.isEmpty())
        return;
    appendRow(controllers.at(t).id.toQString(), text);
    // Only creating and deleting change which rows exist, so only those slots recompute marks;
    // text edits leave a row's type alone.
    updateMarks();
}

void qfConfigInput::slot_Extending()
{
    int t = -1;
    QListWidgetItem *item = currentRow(&t);
    if (!item)
        return;
    const QString text = capture(t);
    if (text.isEmpty())
        return;
    // Each text has one comma-separated part per control element. A capture with a different part
    // count is dropped without change.
    const QStringList added = text.split(QLatin1Char(','));
    QStringList parts = item->data(TextRole).toString().split(QLatin1Char(','));
    qDebug().noquote() << parts.join(QLatin1Char(','));
    qDebug().noquote() << added.join(QLatin1Char(','));
    if (parts.size() != added.size())
        return;
    for (int k = 0; k < parts.size(); ++k) {
        // Exact alternatives: a new j0b1 still joins a part holding j0b10.
        if (!parts.at(k).split(QLatin1Char('|')).contains(added.at(k)))
            parts[k] += QLatin1Char('|') + added.at(k);
    }
    // Example: row "j0b1,vk65" plus capture "j0b2,vk65" gives "j0b1|j0b2,vk65", because vk65 is
    // already present.
    const QString merged = parts.join(QLatin1Char(','));
    qDebug().noquote() << merged;
    setRowText(item, merged);
}

void qfConfigInput::slot_Redefine()
{
    int t = -1;
    QListWidgetItem *item = currentRow(&t);
    if (!item)
        return;
    const QString text = capture(t);
    if (!text.isEmpty())
        setRowText(item, text);
}

void qfConfigInput::slot_Edit()
{
    int t = -1;
    QListWidgetItem *item = currentRow(&t);
    if (!item)
        return;
    QString text = item->data(TextRole).toString();
    const QString title = trText("Редактировать %1").arg(item->data(IdRole).toString());
    // A cancelled dialog or an empty result leaves the row as it was.
    if (askText(title, trText("Скрипт:"), &text) && !text.isEmpty())
        setRowText(item, text);
}

void qfConfigInput::slot_Delete()
{
    // Deleting an item removes it from the list. With no current item this deletes null, which
    // does nothing.
    delete bindingList->currentItem();
    updateMarks();
}

bool qfConfigInput::eventFilter(QObject *watched, QEvent *event)
{
    // Recomputes marks when the pointer enters the list or its children change. The event then
    // goes on unchanged.
    if (watched == bindingList &&
        (event->type() == QEvent::Enter || event->type() == QEvent::ChildAdded ||
         event->type() == QEvent::ChildRemoved))
        updateMarks();
    return QObject::eventFilter(watched, event);
}

int qfConfigInput::controllerIndex(const QString &id) const
{
    // Compares UTF-8 bytes exactly; the first match wins, and -1 means no match.
    const QByteArray utf8 = id.toUtf8();
    for (int i = 0; i < controllers.length(); ++i) {
        const AString &cid = controllers.at(i).id;
        if (cid.length() == utf8.size() &&
            std::memcmp(cid.constData(), utf8.constData(), size_t(utf8.size())) == 0)
            return i;
    }
    return -1;
}

QString qfConfigInput::controlIds(int typeIndex) const
{
    if (typeIndex < 0 || typeIndex >= controllers.length())
        return QString();
    QStringList ids;
    const ATArray<ControlInfo> &elements = controllers.at(typeIndex).elements;
    for (int i = 0; i < elements.length(); ++i)
        ids << elements.at(i).id.toQString();
    // The tooltip lists element ids in order, matching the comma-separated parts of the row's
    // text.
    return ids.join(QLatin1Char(','));
}

void qfConfigInput::setRowText(QListWidgetItem *item, const QString &text)
{
    item->setData(TextRole, text);
    // The list shows "id=text", while TextRole keeps the bare text for editing and saving.
    item->setData(Qt::DisplayRole, item->data(IdRole).toString() + QLatin1Char('=') + text);
}

QListWidgetItem *qfConfigInput::appendRow(const QString &id, const QString &text)
{
    auto *item = new QListWidgetItem(bindingList);
    item->setData(IdRole, id);
    setRowText(item, text);
    item->setData(Qt::ToolTipRole, controlIds(controllerIndex(id)));
    return item;
}

// Whether a known row of the type takes part at the running total (the row
// that crosses the capacity still does); adds its size.
bool qfConfigInput::takesPart(int &total, int type) const
{
    // Example with capacity 4 and sizes 2, 3, 1: row one is inside at total 0 (then 2), row two at
    // 2 (then 5), and row three at 5 is outside.
    const bool inside = total <= capacity;
    total += controllers.at(type).size;
    return inside;
}

void qfConfigInput::updateMarks()
{
    int total = 0;
    for (int i = 0; i < bindingList->count(); ++i) {
        QListWidgetItem *item = bindingList->item(i);
        const int type = controllerIndex(item->data(IdRole).toString());
        if (type < 0)
            continue;
        // Rows beyond capacity get the warning icon. Rows of unknown type are skipped and keep
        // their decoration.
        item->setData(Qt::DecorationRole, takesPart(total, type) ? QIcon() : iconProblemWarning);
    }
}

void qfConfigInput::loadConfig(AXObject *inputNode)
{
    bindingList->clear();
    hideCursorBox->setChecked(inputNode->attribute(AString("hide-cursor")).toBool());
    const AXObject::ChildList rows = inputNode->childrenNamed(AString("Device"));
    for (int i = 0; i < rows.length(); ++i) {
        AXObject *row = rows.at(i);
        const QString id = row->attribute(AString("name")).toString().toQString();
        // A row node with child nodes loads with empty text.
        const QString text = row->children.isEmpty() ? row->value.toString().toQString() : QString();
        appendRow(id, text);
    }
    updateMarks();
}

void qfConfigInput::saveConfig(AXObject *inputNode)
{
    // The node is rebuilt from scratch, so rows deleted from the list do not stay stored.
    inputNode->clear(false);
    inputNode->setAttribute(AString("hide-cursor"), AVariant(hideCursorBox->isChecked()));
    for (int i = 0; i < bindingList->count(); ++i) {
        QListWidgetItem *item = bindingList->item(i);
        // Rows are written as Device<0>, Device<1>, and so on in list order, and loadConfig reads
        // them back in that order.
        AXObject *row = inputNode->node(AString("Device<") + AString::number(i) + AString(">"));
        row->setAttribute(AString("name"), AVariant(AString(item->data(IdRole).toString())));
        row->setValue(AVariant(AString(item->data(TextRole).toString())));
    }
}

void qfConfigInput::collectBindings(QMultiHash<QString, QString> *map, ATArray<feInputData> *records)
{
    map->clear();
    records->clear(false);
    int total = 0;
    // Uses the same rule as updateMarks: a row is collected while the total before it is within
    // capacity. Unknown-type rows are skipped and add nothing.
    for (int row = 0; row < bindingList->count() && total <= capacity; ++row) {
        QListWidgetItem *item = bindingList->item(row);
        const QString id = item->data(IdRole).toString();
        const int type = controllerIndex(id);
        if (type < 0)
            continue;
        const ControllerInfo &info = controllers.at(type);
        // The record's index is what the front end addresses.
        const int recordIndex = records->length();
        feInputData record;
        record.type = type;
        const QStringList parts = item->data(TextRole).toString().split(QLatin1Char(','));
        // Parts beyond the element count are ignored, and missing parts leave trailing elements
        // unbound.
        for (int k = 0; k < parts.size() && k < info.elements.length(); ++k) {
            const int kind = info.elements.at(k).kind;
            const QString &part = parts.at(k);
            // Setting elements hold a fixed state rather than input codes: part "1" gives state 1,
            // and any other text gives 0.
            if (kind == ControlInfo::Setting) {
                feInputValue v;
                v.momentary = 0;
                v.state = part == QLatin1String("1") ? 1 : 0;
                record.values.insert(k, v);
                continue;
            }
            // Example: record 0, element 2, kind 1 give "0@2@1". The alternative "j0a1@0@1" then
            // maps code "j0a1" to "0@2@1@0@1".
            const QString value = QStringLiteral("%1@%2@%3").arg(recordIndex).arg(k).arg(kind);
            QSet<QString> seen;
            for (const QString &alternative : part.split(QLatin1Char('|'))) {
                // A repeated alternative within one part is inserted once. The same code in other
                // elements or rows still adds its own entry to the multi-hash.
                if (seen.contains(alternative))
                    continue;
                seen.insert(alternative);
                QString code, tail;
                InputCodes::splitAlternative(alternative, &code, &tail);
                map->insert(code, value + tail);
            }
        }
        records->append(record);
        total += info.size;
    }
}
