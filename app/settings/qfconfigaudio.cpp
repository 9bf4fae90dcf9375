// The Audio settings page.
#include "qfconfigaudio.h"

#include "atranslation.h"
#include "axobject.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QSlider>

#include <algorithm>

namespace {

// Translates a source-language literal for the page's captions.
QString tr8(const char *russian)
{
    return translate(AString(russian)).toQString();
}

} // namespace

// Rows 0 and 1 hold the swap box and volume, so option rows start at 2. grid is declared before
// optionWidgets, so it already exists when optionWidgets receives it.
qfConfigAudio::qfConfigAudio(QWidget *parent)
    : QWidget(parent),
      grid(new QGridLayout(this)),
      optionWidgets(this, grid, OptionInfo::Audio, 2),
      swapCheck(new QCheckBox(tr8("Рокировка каналов"), this)),
      volumeSlider(new QSlider(Qt::Horizontal, this))
{
    volumeSlider->setRange(0, 100);
    // 100 matches the default that loadConfig uses when no volume is stored.
    volumeSlider->setValue(100);
    auto *label = new QLabel(tr8("Громкость"), this);
    grid->addWidget(swapCheck, 0, 0);
    grid->addWidget(label, 1, 0);
    grid->addWidget(volumeSlider, 1, 1);
}

qfConfigAudio::~qfConfigAudio() = default;

void qfConfigAudio::setPlatformOptions(const ATArray<OptionInfo> &list)
{
    // Every new option box is wired to this page's slots, which go through optionWidgets to
    // signalAffect.
    optionWidgets.build(
        list,
        [this](QCheckBox *b) { connect(b, &QCheckBox::toggled, this, &qfConfigAudio::slotCheckBoxChanged); },
        [this](QComboBox *c) {
            connect(c, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
                    &qfConfigAudio::slotComboIndexChanged);
        });
}

void qfConfigAudio::slotCheckBoxChanged(bool checked)
{
    int mask, value;
    // sender() names the changed box; optionOf rejects boxes this page did not build.
    if (optionWidgets.checkBoxChanged(sender(), checked, &mask, &value))
        emit signalAffect(mask, value);
}

void qfConfigAudio::slotComboIndexChanged(int position)
{
    int mask, value;
    if (optionWidgets.comboChanged(sender(), position, &mask, &value))
        emit signalAffect(mask, value);
}

void qfConfigAudio::affect(int mask, int value)
{
    optionWidgets.affect(mask, value);
}

void qfConfigAudio::loadConfig(AXObject *settings, const QString &platformPath)
{
    AXObject *audio = settings->node(AString("Audio"));
    swapCheck->setChecked(audio->attribute(AString("swap-chennels")).toBool());
    // An absent volume reads as 100, and clamping keeps stored values within the slider's range;
    // for example, 150 becomes 100 and -5 becomes 0.
    const long long volume = audio->attribute(AString("volume"), AVariant(100)).toInt();
    volumeSlider->setValue(int(std::clamp<long long>(volume, 0, 100)));
    // Loaded option choices are announced through signalAffect, just like user changes.
    optionWidgets.load(settings, platformPath, [this](int mask, int value) { emit signalAffect(mask, value); });
}

void qfConfigAudio::saveConfig(AXObject *settings, const QString &platformPath)
{
    AXObject *audio = settings->node(AString("Audio"));
    // These keys must match the ones loadConfig reads, spelling included.
    audio->setAttribute(AString("swap-chennels"), AVariant(swapCheck->isChecked()));
    audio->setAttribute(AString("volume"), AVariant(volumeSlider->value()));
    optionWidgets.save(settings, platformPath);
}
