// qfConfigInputDialog: records the binding text of one emulated controller by
// asking for its elements one after the other.
//
// The input page owns one dialog; for each capture it calls setController,
// runs exec and reads resultText. Every element takes the first answer: a key
// (its host key number), a joystick button, a joystick axis swung beyond
// +-0.85 and back inside +-0.15 (auto-capture), or a context menu entry of the
// code catalogue. Buttons and keys on axis-like elements get a direction tail
// from a yes/no question; a yes/no element stores "1" (Return or Enter) or "0"
// (anything else). After the last element the dialog closes itself; a capture
// broken off (or a type without elements) gives an empty result.
//
// Raw joystick events arrive from the poller's signals; they are ignored while
// the dialog is hidden, while the direction question is open (they would
// commit an answer inside the question's loop), and for joysticks or axes the
// tree does not show. GUI thread only.
#pragma once

#include <QDialog>
#include <QHash>
#include <QPixmap>
#include <QString>
#include <QStringList>

#include <functional>

#include "platform.h"

class QCheckBox;
class QContextMenuEvent;
class QKeyEvent;
class QLabel;
class QMenu;
class QTreeWidget;
class qfRawInput;

class qfConfigInputDialog : public QDialog
{
    Q_OBJECT
public:
    qfConfigInputDialog(qfRawInput *rawInput, QWidget *parent = nullptr);
    ~qfConfigInputDialog() override;

    // Resets the capture for one controller type of the platform.
    void setController(const ControllerInfo &type, const QString &platformName);
    // The answers joined by ",", or empty unless every element was answered.
    QString resultText() const;

    // A drawing turned into black with alpha 255 - grey, exactly 300 x 200;
    // a null pixmap when the file cannot be read.
    static QPixmap loadMaskPixmap(const QByteArray &path);

    // Asks whether a key or button drives the element in the positive
    // direction (the kind word fills the question); the real message box by
    // default, replaced by tests.
    std::function<bool(const QString &kindWord)> askPositive;

    struct AxisState
    {
        float peak = 0.0f;
        bool armed = false;
    };

    int elementIndex = 0;
    QString codes;
    ControllerInfo controller;
    QStringList kindWords;
    QLabel *promptLabel;
    QLabel *pictureLabel;
    QLabel *accessLabel;   // shown while event devices cannot be read
    QTreeWidget *joystickTree;
    QCheckBox *autoCaptureBox;
    QMenu *menu;
    QHash<int, QHash<int, AxisState>> axisStates;

public slots:
    void rawJoyPressEvent(quint32 joystick, int button);
    void rawJoyMoveEvent(quint32 joystick, int axis, double value);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private slots:
    void slot_popup();

private:
    int currentKind() const;
    void showPrompt();
    void commit(const QString &answer);
    QString directionTail();

    qfRawInput *rawInput;
    bool questionOpen = false;
};
