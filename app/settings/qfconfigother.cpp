// The Others settings page.
#include "qfconfigother.h"

#include "atranslation.h"
#include "axobject.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QSlider>

#include <algorithm>

namespace {

// Translates the Russian source text and returns it as a QString for captions on this page.
QString tr8(const char *russian)
{
    return translate(AString(russian)).toQString();
}

// One pattern for both the initial caption and every slider move, so the label reads the same
// either way.
const char *const kKeyFramePattern = "Опорные кадры при записи раз в %1 сек.";

} // namespace

qfConfigOther::qfConfigOther(QWidget *parent)
    : QWidget(parent),
      autosaveCheck(nullptr),
      keyFrameSlider(nullptr),
      keyFrameLabel(nullptr),
      grid(new QGridLayout(this)),
      optionWidgets(this, grid, OptionInfo::Others, 2)
{
    keyFrameSlider = new QSlider(Qt::Horizontal, this);
    // The range 1 to 60 matches the clamp in loadConfig, so any stored period can be shown.
    keyFrameSlider->setRange(1, 60);
    keyFrameSlider->setValue(1);
    keyFrameLabel = new QLabel(tr8(kKeyFramePattern).arg(1), this);
    grid->addWidget(keyFrameLabel, 0, 0);
    grid->addWidget(keyFrameSlider, 0, 1);
    autosaveCheck = new QCheckBox(tr8("Отключить автосохранения"), this);
    grid->addWidget(autosaveCheck, 1, 0);
    // From here on, the label follows every change of the slider's value, including the one
    // loadConfig makes.
    connect(keyFrameSlider, &QSlider::valueChanged, this, &qfConfigOther::slotSlider);
}

qfConfigOther::~qfConfigOther() = default;

void qfConfigOther::slotSlider(int position)
{
    // Only a change coming from the slider updates the label; a direct call without that sender
    // does nothing.
    if (!keyFrameSlider || sender() != keyFrameSlider)
        return;
    keyFrameLabel->setText(tr8(kKeyFramePattern).arg(position));
}

void qfConfigOther::setPlatformOptions(const ATArray<OptionInfo> &list)
{
    // The platform's option widgets go below this page's own two rows. Each checkbox and combo is
    // wired to the slots that turn a change into a mask and value.
    optionWidgets.build(
        list,
        [this](QCheckBox *b) { connect(b, &QCheckBox::toggled, this, &qfConfigOther::slotCheckBoxChanged); },
        [this](QComboBox *c) {
            connect(c, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
                    &qfConfigOther::slotComboIndexChanged);
        });
}

void qfConfigOther::slotCheckBoxChanged(bool checked)
{
    int mask, value;
    // The signal is sent only when the option widgets report a mask and value for the sender.
    if (optionWidgets.checkBoxChanged(sender(), checked, &mask, &value))
        emit signalAffect(mask, value);
}

void qfConfigOther::slotComboIndexChanged(int position)
{
    int mask, value;
    if (optionWidgets.comboChanged(sender(), position, &mask, &value))
        emit signalAffect(mask, value);
}

void qfConfigOther::affect(int mask, int value)
{
    optionWidgets.affect(mask, value);
}

void qfConfigOther::loadConfig(AXObject *settings, const QString &platformPath)
{
    AXObject *others = settings->node(AString("Others"));
    const long long period = others->attribute(AString("key-frame")).toInt();
    // The stored period is brought into the slider's range. For example, 0 gives 1 and 120 gives
    // 60.
    keyFrameSlider->setValue(int(std::clamp<long long>(period, 1, 60)));
    autosaveCheck->setChecked(others->attribute(AString("no-autosave")).toBool());
    // Loading may report option effects through the callback, which forwards them as signalAffect.
    optionWidgets.load(settings, platformPath, [this](int mask, int value) { emit signalAffect(mask, value); });
}

void qfConfigOther::saveConfig(AXObject *settings, const QString &platformPath)
{
    AXObject *others = settings->node(AString("Others"));
    others->setAttribute(AString("key-frame"), AVariant(keyFrameSlider->value()));
    others->setAttribute(AString("no-autosave"), AVariant(autosaveCheck->isChecked()));
    optionWidgets.save(settings, platformPath);
}
