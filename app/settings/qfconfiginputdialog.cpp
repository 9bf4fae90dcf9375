// Binding capture: prompts, answers, the joystick tree and the pictures.
#include "qfconfiginputdialog.h"

#include "input_catalogue_menu.h"
#include "input_codes.h"
#include "qfconfiginput.h"
#include "qfrawinput.h"

#include "atranslation.h"

#include <QAction>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QGridLayout>
#include <QIcon>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QTreeWidget>

// The controller pictures live in this static library.
static void initPictures()
{
    Q_INIT_RESOURCE(settings_pictures);
}

namespace {

// Looks the Russian source text up in the translation table and hands it back as a QString, so
// every caption and prompt goes through translation.
QString trText(const char *russian)
{
    return translate(AString(russian)).toQString();
}

// Default for askPositive. Yes is preselected, and only an explicit No result gives false, so any
// other result of exec counts as the positive direction.
bool askPositiveBox(const QString &kindWord)
{
    QMessageBox box;
    box.setText(trText("КНОПКА на %1").arg(kindWord));
    box.setInformativeText(trText("Выбрать положительное (+) направление?"));
    box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    box.setDefaultButton(QMessageBox::Yes);
    return box.exec() != QMessageBox::No;
}

} // namespace

qfConfigInputDialog::qfConfigInputDialog(qfRawInput *rawInput, QWidget *parent)
    : QDialog(parent), askPositive(askPositiveBox), rawInput(rawInput)
{
    // Registers the resource file before any setController call loads one of the ":/res" pictures.
    initPictures();
    // The list is indexed by element kind. showPrompt and directionTail use an empty word for any
    // kind at or past the end of the list.
    kindWords << trText("кнопку") << trText("ось") << trText("координату") << trText("отклонение");
    setWindowTitle(trText("Настройка ввода"));
    promptLabel = new QLabel(this);
    pictureLabel = new QLabel(this);
    joystickTree = new QTreeWidget(this);
    joystickTree->setColumnCount(2);
    joystickTree->setHeaderLabels({trText("Элемент"), trText("Статус")});
    // Without focus, the tree cannot take arrow keys or Space, so every key reaches keyPressEvent
    // as an answer.
    joystickTree->setFocusPolicy(Qt::NoFocus);
    autoCaptureBox = new QCheckBox(trText("Автозахват осей"), this);
    // Same reason as the tree: Space must answer a yes/no element, not toggle the checkbox.
    autoCaptureBox->setFocusPolicy(Qt::NoFocus);
    // Raw mice and joysticks are read from the event devices: say so where
    // they are bound when some could not be opened.
    accessLabel = new QLabel(this);
    accessLabel->setWordWrap(true);
    accessLabel->hide();
    // The tree fills column 1 over rows 0 to 2. The prompt, picture and checkbox are stacked in
    // column 0, and the access note spans both columns in row 3.
    auto *grid = new QGridLayout(this);
    grid->addWidget(joystickTree, 0, 1, 3, 1);
    grid->addWidget(accessLabel, 3, 0, 1, 2);
    grid->addWidget(promptLabel, 0, 0, 1, 1);
    grid->addWidget(pictureLabel, 1, 0, 1, 1, Qt::AlignCenter);
    grid->addWidget(autoCaptureBox, 2, 0, 1, 1);
    setModal(true);
    menu = new QMenu(this);
}

qfConfigInputDialog::~qfConfigInputDialog() = default;

void qfConfigInputDialog::setController(const ControllerInfo &type, const QString &platformName)
{
    // Each capture starts from the first element with no answers. Auto-capture is switched back on
    // even if the user cleared it last time.
    elementIndex = 0;
    codes.clear();
    controller = type;
    autoCaptureBox->setChecked(true);

    // Cleared first, so a type without an entry in the table shows no picture rather than the
    // previous type's picture.
    pictureLabel->setPixmap(QPixmap());
    const QString id = type.id.toQString();
    struct Picture
    {
        const char *platform, *id, *path;
        int w, h;
        bool mask;
    };
    // Matched on both platform name and type id. w and h are the size the SVG is rendered at.
    // Entries marked mask ignore w and h and go through loadMaskPixmap, which always yields 300 x
    // 200.
    static const Picture pictures[] = {
        {"3DO", "Joy", ":/res/3do-Joy.svg", 300, 200, false},
        {"3DO", "Mouse", ":/res/mouse3b.svg", 300, 200, false},
        {"3DO", "Flightstick", ":/res/3do-stick.svg", 300, 300, false},
        {"3DO", "Lightgun", ":/res/3do-gun.png", 0, 0, true},
        {"3DO", "OrbAtak", ":/res/3do-orb.png", 0, 0, true},
        {"ColecoVision", "Joy", ":/res/cv_joy.svg", 300, 200, false},
    };
    for (const Picture &p : pictures) {
        if (platformName != QLatin1String(p.platform) || id != QLatin1String(p.id))
            continue;
        pictureLabel->setPixmap(p.mask ? loadMaskPixmap(p.path)
                                       : QIcon(QString::fromLatin1(p.path)).pixmap(QSize(p.w, p.h)));
        break;
    }
    showPrompt();

    const QStringList refused = rawInput ? rawInput->refusedNodes() : QStringList();
    accessLabel->setVisible(!refused.isEmpty());
    accessLabel->setText(
        trText("Нет доступа на чтение к устройствам ввода (%1): сырые мыши и джойстики с них не видны. "
               "Добавьте себя в группу input или дайте доступ правилом udev (см. README).")
            .arg(refused.join(QStringLiteral(", "))));

    joystickTree->clear();
    // The tree is rebuilt on every setController call, so the axis values shown are those read at
    // this moment.
    const int joysticks = rawInput ? rawInput->joystickCount() : 0;
    for (int i = 0; i < joysticks; ++i) {
        const RawInput::joystickDevice *joy = rawInput->joystick(i);
        if (!joy)
            continue;
        auto *top = new QTreeWidgetItem(joystickTree);
        top->setText(0, trText("Джойстик %1").arg(i));
        top->setText(1, QString::fromUtf8(joy->description));
        for (int k = 0; k < int(joy->axisCount); ++k) {
            // If the poller has fewer axis states than axisCount, the missing axes show 0.0.
            const float v = size_t(k) < joy->axisStates.size() ? joy->axisStates[size_t(k)] : 0.0f;
            auto *child = new QTreeWidgetItem(top);
            child->setText(0, trText("Ось %1").arg(k));
            child->setText(1, axisValueText(v));
            // Each axis starts disarmed, with its current value as peak, so an axis already
            // deflected must first be seen beyond ±0.85 before it can be captured.
            axisStates[i][k] = AxisState{v, false};
        }
        top->setExpanded(true);
    }
}

// For example, with three elements and elementIndex at 2, the capture was broken off and the
// result is empty. A type with no elements also gives an empty result.
QString qfConfigInputDialog::resultText() const
{
    const int count = controller.elements.length();
    return count > 0 && elementIndex == count ? codes : QString();
}

// Returns -1 once every element is answered, which makes all input handlers ignore further input
// until the next setController.
int qfConfigInputDialog::currentKind() const
{
    if (elementIndex < 0 || elementIndex >= controller.elements.length())
        return -1;
    return controller.elements.at(elementIndex).kind;
}

void qfConfigInputDialog::showPrompt()
{
    const int kind = currentKind();
    if (kind < 0) {
        promptLabel->clear();
        return;
    }
    // The title bytes are UTF-8 and are read with their explicit length.
    const QString title = QString::fromUtf8(controller.elements.at(elementIndex).title.constData(),
                                            controller.elements.at(elementIndex).title.length());
    if (kind == ControlInfo::Setting)
        promptLabel->setText(trText("%1 Для согласия нажмите ввод или пробел для отказа.").arg(title));
    else
        promptLabel->setText(trText("Укажите %2 \"%1\" или воспользуйтесь контекстным меню...")
                                 .arg(title, kind < kindWords.size() ? kindWords.at(kind) : QString()));
}

// Answers are joined in element order. For example, "A" followed by "B" gives "A,B". Closing after
// the last answer ends the exec run by the input page.
void qfConfigInputDialog::commit(const QString &answer)
{
    if (codes.isEmpty())
        codes = answer;
    else
        codes += QLatin1Char(',') + answer;
    ++elementIndex;
    if (elementIndex >= controller.elements.length())
        close();
    else
        showPrompt();
}

// questionOpen brackets the modal question. Raw joystick handlers can run inside its event loop,
// and they check this flag so they cannot commit an answer while the question is open.
QString qfConfigInputDialog::directionTail()
{
    const int kind = currentKind();
    const QString word = kind >= 0 && kind < kindWords.size() ? kindWords.at(kind) : QString();
    questionOpen = true;
    const bool positive = askPositive(word);
    questionOpen = false;
    return positive ? QStringLiteral("@+") : QStringLiteral("@-");
}

void qfConfigInputDialog::keyPressEvent(QKeyEvent *event)
{
    // Every key is an answer: Escape and Enter never reach the base class.
    event->accept();
    const int kind = currentKind();
    if (!isVisible() || kind < 0)
        return;
    QString a = InputCodes::keyCode(*event);
    // On axis-like elements, the key gets a direction tail. For example, a key answered Yes gives
    // its key code followed by "@+".
    if (kind == ControlInfo::Axis || kind == ControlInfo::Pointer || kind == ControlInfo::Motion) {
        a += directionTail();
        // The question may have been answered after the dialog went away.
        if (!isVisible() || currentKind() != kind)
            return;
    } else if (kind == ControlInfo::Setting) {
        // On a yes/no element, only Return and Enter mean yes ("1"); any other key, Escape
        // included, stores "0".
        a = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter ? QStringLiteral("1")
                                                                            : QStringLiteral("0");
    }
    commit(a);
}

void qfConfigInputDialog::rawJoyPressEvent(quint32 joystick, int button)
{
    const int kind = currentKind();
    // Unlike keys, raw button signals keep arriving while the direction question has focus, hence
    // the questionOpen test.
    if (!isVisible() || questionOpen || kind < 0)
        return;
    QString a = InputCodes::joyButtonCode(joystick, button);
    if (kind == ControlInfo::Axis || kind == ControlInfo::Pointer || kind == ControlInfo::Motion) {
        a += directionTail();
        if (!isVisible() || currentKind() != kind)
            return;
    } else if (kind == ControlInfo::Setting) {
        // A joystick button on a yes/no element always stores no ("0").
        a = QStringLiteral("0");
    }
    commit(a);
}

void qfConfigInputDialog::rawJoyMoveEvent(quint32 joystick, int axis, double value)
{
    if (!isVisible() || questionOpen)
        return;
    if (joystick >= quint32(joystickTree->topLevelItemCount()))
        return;
    QTreeWidgetItem *top = joystickTree->topLevelItem(int(joystick));
    if (axis < 0 || axis >= top->childCount())
        return;
    // The tree shows live axis values even when auto-capture is off. Only the capture below
    // depends on the checkbox.
    top->child(axis)->setText(1, axisValueText(value));
    if (!autoCaptureBox->isChecked())
        return;
    auto joy = axisStates.find(int(joystick));
    if (joy == axisStates.end())
        return;
    auto state = joy->find(axis);
    if (state == joy->end())
        return;
    QString tail;
    // Two-stage capture. The axis arms when it passes ±0.85, recording that value as peak, and
    // fires when it returns inside 0.15 on the side of the peak. For example, 0.9 arms the axis,
    // 0.5 keeps waiting, and 0.1 fires with "@0@1". A peak of -0.9 followed by -0.1 fires with
    // "@0@-1".
    if (!state->armed) {
        if (value > 0.85 || value < -0.85) {
            state->armed = true;
            state->peak = float(value);
        }
        return;
    }
    if (state->peak > 0) {
        if (!(value < 0.15))
            return;
        tail = QStringLiteral("@0@1");
    } else {
        if (!(value > -0.15))
            return;
        tail = QStringLiteral("@0@-1");
    }
    // Disarms so the same swing cannot commit twice; the next element needs a fresh swing beyond
    // ±0.85.
    state->armed = false;
    state->peak = float(value);
    const int kind = currentKind();
    if (kind < 0)
        return;
    QString a = InputCodes::joyAxisCode(joystick, axis);
    // Only a button element keeps the range tail; axis-like elements get the bare axis code, and a
    // yes/no element stores "0".
    if (kind == ControlInfo::Button)
        a += tail;
    else if (kind == ControlInfo::Setting)
        a = QStringLiteral("0");
    commit(a);
}

void qfConfigInputDialog::contextMenuEvent(QContextMenuEvent *event)
{
    // Submenus are children of the menu; clear() alone would keep them.
    qDeleteAll(menu->findChildren<QMenu *>(QString(), Qt::FindDirectChildrenOnly));
    // The menu is rebuilt on every open, from the current element kind and the devices present at
    // that moment.
    menu->clear();
    const int kind = currentKind();
    if (kind >= 0) {
        QStringList mice;
        QVector<InputCodes::CatalogueJoystick> joysticks;
        if (rawInput) {
            for (int i = 0; i < rawInput->mouseCount(); ++i)
                mice << rawInput->mouseName(i);
            for (int i = 0; i < rawInput->joystickCount(); ++i) {
                const RawInput::joystickDevice *joy = rawInput->joystick(i);
                // A joystick the poller cannot return still adds an empty entry, so the
                // catalogue's list position stays equal to the joystick number.
                InputCodes::CatalogueJoystick j;
                if (joy) {
                    j.description = QString::fromUtf8(joy->description);
                    j.axisCount = int(joy->axisCount);
                }
                joysticks << j;
            }
        }
        fillCatalogueMenu(menu, InputCodes::catalogue(kind, mice, joysticks));
        // Only leaf actions carry a code; actions that open submenus are left unconnected.
        for (QAction *action : menu->findChildren<QAction *>()) {
            if (!action->menu())
                connect(action, &QAction::triggered, this, &qfConfigInputDialog::slot_popup);
        }
    }
    menu->popup(event->globalPos());
    event->accept();
}

void qfConfigInputDialog::slot_popup()
{
    auto *action = qobject_cast<QAction *>(sender());
    if (!action)
        return;
    // An entry without data carries no code and is ignored. On a yes/no element, any chosen entry
    // stores "0".
    QString a = action->data().toString();
    const int kind = currentKind();
    if (a.isEmpty() || kind < 0)
        return;
    if (kind == ControlInfo::Setting)
        a = QStringLiteral("0");
    commit(a);
}

QPixmap qfConfigInputDialog::loadMaskPixmap(const QByteArray &path)
{
    QImage image(QString::fromLocal8Bit(path));
    if (image.isNull())
        return QPixmap();
    image = image.convertToFormat(QImage::Format_RGBA8888);
    for (int y = 0; y < image.height(); ++y) {
        uchar *p = image.scanLine(y);
        for (int x = 0; x < image.width(); ++x, p += 4) {
            // Each pixel becomes black with alpha 255 minus its grey average. White turns
            // transparent and black opaque; for example, grey 200 gives alpha 55.
            const int g = (p[0] + p[1] + p[2]) / 3;
            p[0] = p[1] = p[2] = 0;
            p[3] = uchar(255 - g);
        }
    }
    // The image is stretched to exactly 300 x 200 whatever its aspect, with fast (unsmoothed)
    // scaling.
    return QPixmap::fromImage(
        image.scaled(300, 200, Qt::IgnoreAspectRatio, Qt::FastTransformation));
}
