// The device state tree and the reader of the block-layout language.
//
// Every device block carries a layout text (its "type" property, repeated
// "count" times) that cuts its bytes into named entries: "R@12 32;SP LR 32@h",
// "32:N 1@f,Z 1@f,...,M 5@b=19 SVC". ddlLayout turns a block's properties into
// entries at byte offsets; ddlFormatEntry turns an entry's bytes into text and
// a tooltip. Both are pure functions of their inputs.
//
// DebugTree is a two-column QTreeWidget over a machine's root device: child
// devices, then blocks, then the entries of each block with their values.
// Its owner calls setDevice once per machine (and setDevice(nullptr) before
// deleting the machine) and updateValues whenever the values are to be
// refreshed; the tree never writes to the machine. A double click on a device
// or on a block without a layout emits applayView with the item's path.
//
// Bad input: a malformed declaration writes one "DDL::Error ..." line to the
// debug log and yields nothing; the next declaration goes on. An entry that
// does not fit in its block keeps its old text; an item whose device or block
// has gone is skipped. Fields without any token are skipped. Shift counts are
// taken modulo 64, so no width can read past the entry's bytes or shift by an
// undefined amount.
#pragma once

#include <QHash>
#include <QString>
#include <QTreeWidget>
#include <QVector>

#include <cstdint>

#include "avariant.h"

class AXObject;
class Device;
struct deviceBlock;

// ---- layout language (debug_tree_ddl.cpp) -----------------------------------

// The little-endian value of (width + 7) / 8 bytes (at least one) at data +
// offset, masked to its low width bits (0 and 64 keep all). Negative byte
// counts read nothing and give 0.
uint64_t ddlReadBits(const uint8_t *data, int32_t offset, int32_t width);

// One named entry of a laid-out block element.
struct ddlEntry
{
    QString name;      // empty for the unnamed single declaration
    bool named = false;
    QString spec;      // "8@h" as written
    QString sub;       // sub-layout text, empty when none
    uint64_t offset = 0;
};

// Lays a block out from its properties: one vector of entries per element
// (an empty result for a negative count or a missing "type"). Errors go to
// the debug log naming blockPath.
QVector<QVector<ddlEntry>> ddlLayout(const ATHash<AString, AVariant> &properties,
                                     const QString &blockPath);
// The same from a type text and a count already read.
QVector<QVector<ddlEntry>> ddlLayoutType(const QString &type, long long count,
                                         const QString &blockPath);

// A format spec and sub-layout parsed once for formatting.
struct ddlField
{
    QString name;           // first token (for an unnamed field its width token)
    QString letter;
    int32_t width = 0;
    bool named = false;
    bool hasLabels = false;
    bool skip = false;      // no token at all
    QHash<uint64_t, QString> labels;
};
struct ddlGroup
{
    bool whole = false;     // empty group: the whole value in the entry's format
    QVector<ddlField> fields;
};
struct ddlFormat
{
    int32_t width = 0;      // W
    int32_t bytes = 1;      // E
    QString letter;
    bool hasSub = false;
    QVector<ddlGroup> groups;
};
ddlFormat ddlParseFormat(const QString &spec, const QString &sub);

// Formats an entry at offset from a block of size bytes. False (text and
// tooltip untouched) when the entry does not fit. The tooltip is set only
// when the format has a sub-layout.
bool ddlFormatEntry(const ddlFormat &format, uint64_t offset, const uint8_t *data, int64_t size,
                    QString *text, QString *tooltip);

// ---- the tree (debug_tree.cpp) ------------------------------------------------

class DebugTree : public QTreeWidget
{
    Q_OBJECT
public:
    DebugTree(AXObject *config, QWidget *parent = nullptr);

    // Shows a machine by its root device, or nothing for null.
    void setDevice(Device *dev);
    // Recomputes every value text from the blocks' current bytes.
    void updateValues();
    void saveColumnWidths();
    void saveExpanded();
    void restoreExpanded();

    // One whole value in a format: "h", "b", "f", "u", "s", "r" or the default.
    static QString ddlFormatValue(const QString &letter, int32_t width, int32_t offset,
                                  const uint8_t *data);

    // Internal steps, public for the debugger's own tests.
    void genStateNode(QTreeWidgetItem *parent, Device *dev);
    void updateItem(QTreeWidgetItem *item);
    QList<QTreeWidgetItem *> allItems(QTreeWidgetItem *item);

    Device *device = nullptr;
    AXObject *config = nullptr;

signals:
    void applayView(QString path);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private slots:
    void slot_popup();

private:
    struct ResolvedBlock
    {
        bool found = false;
        const uint8_t *data = nullptr;
        int64_t size = 0;
    };
    const ResolvedBlock &resolve(const QString &path);
    const ddlFormat &formatFor(const QString &spec, const QString &sub);
    void updateItems(QTreeWidgetItem *root);

    // Parsed formats by format spec + "\n" + sub-layout; kept across refreshes.
    QHash<QString, ddlFormat> formats_;
    // Blocks resolved during one refresh (blocks() is asked once per refresh).
    QHash<QString, ResolvedBlock> resolved_;
};
