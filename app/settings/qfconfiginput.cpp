// Input page, data side: rows, storage, marks and collection.
#include "qfconfiginput.h"

#include "input_codes.h"

#include "atranslation.h"
#include "axobject.h"

#include <QApplication>
#include <QCheckBox>
#include <QIcon>
#include <QListWidget>
#include <QSet>
#include <QStyle>
#include <QVBoxLayout>

#include <cstring>

namespace {

QString trText(const char *russian)
{
    return translate(AString(russian)).toQString();
}

// The skin's warning picture stands in the style's until the skin is loaded.
QIcon warningIcon()
{
    return QApplication::style()->standardIcon(QStyle::SP_MessageBoxWarning);
}

} // namespace

qfConfigInput::qfConfigInput(qfRawInput *rawInput, QWidget *parent)
    : QWidget(parent), rawInput(rawInput)
{
    auto *layout = new QVBoxLayout(this);
    bindingList = new QListWidget(this);
    bindingList->setSelectionMode(QAbstractItemView::SingleSelection);
    bindingList->setDragDropMode(QAbstractItemView::InternalMove);
    hideCursorBox = new QCheckBox(trText("Скрывать курсор в полноэкранном режиме"), this);
    layout->addWidget(bindingList);
    layout->addWidget(hideCursorBox);
}

qfConfigInput::~qfConfigInput() = default;

void qfConfigInput::setPlatform(int newCapacity, const ATArray<ControllerInfo> &types,
                                const QString &name)
{
    bindingList->clear();
    platformName = name;
    capacity = newCapacity;
    controllers = types;
}

int qfConfigInput::controllerIndex(const QString &id) const
{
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
    return ids.join(QLatin1Char(','));
}

void qfConfigInput::setRowText(QListWidgetItem *item, const QString &text)
{
    item->setData(TextRole, text);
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
        item->setData(Qt::DecorationRole, takesPart(total, type) ? QIcon() : warningIcon());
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
        const QString text = row->children.isEmpty() ? row->value.toString().toQString() : QString();
        appendRow(id, text);
    }
    updateMarks();
}

void qfConfigInput::saveConfig(AXObject *inputNode)
{
    inputNode->clear(false);
    inputNode->setAttribute(AString("hide-cursor"), AVariant(hideCursorBox->isChecked()));
    for (int i = 0; i < bindingList->count(); ++i) {
        QListWidgetItem *item = bindingList->item(i);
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
    for (int row = 0; row < bindingList->count() && total <= capacity; ++row) {
        QListWidgetItem *item = bindingList->item(row);
        const QString id = item->data(IdRole).toString();
        const int type = controllerIndex(id);
        if (type < 0) {
            qWarning("Warning::> input bindings of %s, row %d: controller \"%s\" unknown; skipped",
                     qUtf8Printable(platformName), row, qUtf8Printable(id));
            continue;
        }
        const ControllerInfo &info = controllers.at(type);
        // The record's index is what the front end addresses.
        const int recordIndex = records->length();
        feInputData record;
        record.type = type;
        const QStringList parts = item->data(TextRole).toString().split(QLatin1Char(','));
        for (int k = 0; k < parts.size() && k < info.elements.length(); ++k) {
            const int kind = info.elements.at(k).kind;
            const QString &part = parts.at(k);
            if (kind == ControlInfo::Setting) {
                feInputValue v;
                v.momentary = 0;
                v.state = part == QLatin1String("1") ? 1 : 0;
                record.values.insert(k, v);
                continue;
            }
            const QString value = QStringLiteral("%1@%2@%3").arg(recordIndex).arg(k).arg(kind);
            QSet<QString> seen;
            for (const QString &alternative : part.split(QLatin1Char('|'))) {
                if (seen.contains(alternative))
                    continue;
                seen.insert(alternative);
                QString code, tail;
                InputCodes::splitAlternative(alternative, &code, &tail);
                if (!alternative.isEmpty() &&
                    (!InputCodes::isCode(code) || !InputCodes::isValidTail(tail))) {
                    qWarning("Warning::> input bindings of %s, row %d (%s), part %d: \"%s\" is no "
                             "host input; skipped",
                             qUtf8Printable(platformName), row, qUtf8Printable(id), k,
                             qUtf8Printable(alternative));
                    continue;
                }
                map->insert(code, value + tail);
            }
        }
        records->append(record);
        total += info.size;
    }
}
