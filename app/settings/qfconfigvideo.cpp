// The Video settings page.
#include "qfconfigvideo.h"

#include "atranslation.h"
#include "axobject.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QSlider>

#include <algorithm>

namespace {

QString tr8(const char *russian)
{
    return translate(AString(russian)).toQString();
}

// Rows 0 to 8 hold this page's own controls, so the platform's option widgets start at row 9.
constexpr int kFirstOptionRow = 9;

} // namespace

qfConfigVideo::qfConfigVideo(QWidget *parent)
    : QWidget(parent),
      keepAspectCheck(new QCheckBox(tr8("Сохранять пропорции экрана"), this)),
      vsyncCheck(new QCheckBox(tr8("Вертикальная синхронизация"), this)),
      extendBackgroundCheck(new QCheckBox(tr8("Расширить фон"), this)),
      bordersCheck(new QCheckBox(tr8("Разрешить бордюры"), this)),
      screenFilterCombo(new QComboBox(this)),
      textureFilterCombo(new QComboBox(this)),
      textureScriptCombo(new QComboBox(this)),
      grid(new QGridLayout(this)),
      fboScaleSlider(new QSlider(Qt::Horizontal, this)),
      textureScaleSlider(new QSlider(Qt::Horizontal, this)),
      fboScaleLabel(new QLabel(tr8("Масштаб FBO x%1").arg(1), this)),
      textureScaleLabel(new QLabel(tr8("Масштабирование текстур x%1").arg(1), this)),
      screenFilterLabel(new QLabel(tr8("Фильтр изображения"), this)),
      textureFilterLabel(new QLabel(tr8("Фильтрация текстур"), this)),
      optionWidgets(this, grid, OptionInfo::Video, kFirstOptionRow)
{
    // Positions 0 and 1 are built-in filters. Shaders added by setShaderList follow from position
    // 2.
    screenFilterCombo->addItem(tr8("Отключить"));
    screenFilterCombo->addItem(tr8("Линейный"));
    textureFilterCombo->addItem(tr8("Авто"));
    textureFilterCombo->addItem(tr8("Принудительно"));
    textureFilterCombo->addItem(tr8("Отключено"));
    // Position 0 means no script. Scripts added by setScalerList follow from position 1.
    textureScriptCombo->addItem(tr8("Нет"));
    for (QSlider *s : {fboScaleSlider, textureScaleSlider}) {
        // The range 1 to 6 matches scale(), so any stored value lands on a slider position.
        s->setRange(1, 6);
        s->setValue(1);
    }

    grid->addWidget(keepAspectCheck, 0, 0);
    grid->addWidget(vsyncCheck, 1, 0);
    grid->addWidget(extendBackgroundCheck, 2, 0);
    grid->addWidget(bordersCheck, 3, 0);
    grid->addWidget(screenFilterLabel, 4, 0);
    grid->addWidget(screenFilterCombo, 4, 1);
    grid->addWidget(fboScaleLabel, 5, 0);
    grid->addWidget(fboScaleSlider, 5, 1);
    grid->addWidget(textureFilterLabel, 6, 0);
    grid->addWidget(textureFilterCombo, 6, 1);
    grid->addWidget(textureScaleLabel, 7, 0);
    // The texture-scale label shares row 7 with the script combo, and its slider sits below in row
    // 8.
    grid->addWidget(textureScriptCombo, 7, 1);
    grid->addWidget(textureScaleSlider, 8, 1);

    connect(fboScaleSlider, &QSlider::valueChanged, this, &qfConfigVideo::slotFrameSlider);
    connect(textureScaleSlider, &QSlider::valueChanged, this, &qfConfigVideo::slotFrameSlider);
}

qfConfigVideo::~qfConfigVideo() = default;

// The FBO label is rewritten on either slider's change and gets a "!!!" prefix while the FBO scale
// is below the texture scale. For example, FBO 2 with texture 3 shows "!!! Масштаб FBO x2".
void qfConfigVideo::slotFrameSlider(int value)
{
    if (sender() == textureScaleSlider)
        textureScaleLabel->setText(tr8("Масштабирование текстур x%1").arg(value));
    const int fbo = fboScaleSlider->value();
    fboScaleLabel->setText(fbo >= textureScaleSlider->value() ? tr8("Масштаб FBO x%1").arg(fbo)
                                                              : tr8("!!! Масштаб FBO x%1").arg(fbo));
}

void qfConfigVideo::setShaderList(const QStringList &names)
{
    const QString prefix = tr8("Шейдер: ");
    for (int k = 0; k < names.size(); ++k) {
        screenFilterCombo->addItem(prefix + names.at(k));
        // The key is the combo position: the first shader (k = 0) sits at position 2, after the
        // two built-in filters. saveConfig uses this to look up the name.
        shaderNames.insert(k + 2, names.at(k));
    }
}

void qfConfigVideo::setScalerList(const QStringList &names)
{
    const QString prefix = tr8("Скрипт: ");
    for (int k = 0; k < names.size(); ++k) {
        textureScriptCombo->addItem(prefix + names.at(k));
        // The key is the combo position: the first script sits at position 1, after "Нет".
        scriptNames.insert(k + 1, names.at(k));
    }
}

// Affect bit 0: the hardware renderer draws through FBOs and textures, the
// software renderers through the screen filter.
void qfConfigVideo::switchOwnControls(bool hardware)
{
    for (QWidget *w : std::initializer_list<QWidget *>{fboScaleSlider, fboScaleLabel, textureFilterCombo,
                                                       textureFilterLabel, textureScriptCombo,
                                                       textureScaleSlider, textureScaleLabel})
        w->setEnabled(hardware);
    screenFilterCombo->setEnabled(!hardware);
    screenFilterLabel->setEnabled(!hardware);
}

void qfConfigVideo::setPlatformOptions(const ATArray<OptionInfo> &list)
{
    // Options start in the software layout; an affect call with bit 0 set switches to the hardware
    // controls.
    switchOwnControls(false);
    optionWidgets.build(
        list,
        [this](QCheckBox *b) { connect(b, &QCheckBox::toggled, this, &qfConfigVideo::slotCheckBoxChanged); },
        [this](QComboBox *c) {
            connect(c, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
                    &qfConfigVideo::slotComboIndexChanged);
        });
}

void qfConfigVideo::slotCheckBoxChanged(bool checked)
{
    int mask, value;
    if (optionWidgets.checkBoxChanged(sender(), checked, &mask, &value))
        emit signalAffect(mask, value);
}

void qfConfigVideo::slotComboIndexChanged(int position)
{
    int mask, value;
    if (optionWidgets.comboChanged(sender(), position, &mask, &value))
        emit signalAffect(mask, value);
}

void qfConfigVideo::affect(int mask, int value)
{
    // The page's own controls change only when the mask includes bit 0; all other bits go to the
    // option widgets alone.
    if (mask & 1)
        switchOwnControls(value & 1);
    optionWidgets.affect(mask, value);
}

namespace {

// A stored combo position; outside the items: no current item.
void setPosition(QComboBox *combo, long long stored)
{
    // For example, a stored 5 on a two-item combo, or -1, leaves no item selected, and saving then
    // writes -1.
    combo->setCurrentIndex(stored >= 0 && stored < combo->count() ? int(stored) : -1);
}

int scale(long long stored)
{
    // Clamps into the slider range: 0 gives 1 and 9 gives 6.
    return int(std::clamp<long long>(stored, 1, 6));
}

} // namespace

void qfConfigVideo::loadConfig(AXObject *settings, const QString &platformPath)
{
    AXObject *video = settings->node(AString("Video"));
    auto read = [video](const char *key) -> AVariant & { return video->attribute(AString(key)); };
    keepAspectCheck->setChecked(read("keep-aspect").toBool());
    vsyncCheck->setChecked(read("vsynk").toBool());
    extendBackgroundCheck->setChecked(read("exback").toBool());
    bordersCheck->setChecked(read("borders").toBool());
    setPosition(screenFilterCombo, read("screen-shader").toInt());
    setPosition(textureFilterCombo, read("texture-filter").toInt());
    setPosition(textureScriptCombo, read("texture-script").toInt());
    fboScaleSlider->setValue(scale(read("fbo-scale").toInt()));
    textureScaleSlider->setValue(scale(read("texture-scale").toInt()));
    optionWidgets.load(settings, platformPath, [this](int mask, int value) { emit signalAffect(mask, value); });
}

// The "-proc" entries store the name at the current position. Built-in positions and -1 have no
// entry in the hash, so they store an empty string.
void qfConfigVideo::saveConfig(AXObject *settings, const QString &platformPath)
{
    AXObject *video = settings->node(AString("Video"));
    auto set = [video](const char *key, const AVariant &v) { video->setAttribute(AString(key), v); };
    set("keep-aspect", keepAspectCheck->isChecked());
    set("vsynk", vsyncCheck->isChecked());
    set("exback", extendBackgroundCheck->isChecked());
    set("borders", bordersCheck->isChecked());
    set("screen-shader", screenFilterCombo->currentIndex());
    set("fbo-scale", fboScaleSlider->value());
    set("texture-filter", textureFilterCombo->currentIndex());
    set("texture-scale", textureScaleSlider->value());
    set("texture-script", textureScriptCombo->currentIndex());
    set("screen-shader-proc", AString(shaderNames.value(screenFilterCombo->currentIndex())));
    set("texture-script-proc", AString(scriptNames.value(textureScriptCombo->currentIndex())));
    optionWidgets.save(settings, platformPath);
}
