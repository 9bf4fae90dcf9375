// The settings page "Видео": how the view presents the machine's picture
// (aspect, vertical sync, background, borders, screen filter, FBO scale,
// texture filtering, scaling script and texture scale), and below them the
// machine's options of the Video page (platform_options.h).
//
// The page stores its settings as attributes of the node "Video" of the
// settings node when the dialog closes; the main window reads and applies
// them. The frame-buffer and texture controls are usable only while affect
// bit 0 is set (the 3DO's hardware renderer), the screen filter only while it
// is clear. Stored combo positions outside the items leave no current item
// and save back -1 with an empty name; scales are kept within 1 to 6.
#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <QWidget>

#include "platform_options.h"

class AXObject;
class QCheckBox;
class QComboBox;
class QGridLayout;
class QLabel;
class QSlider;

class qfConfigVideo : public QWidget
{
    Q_OBJECT
public:
    explicit qfConfigVideo(QWidget *parent = nullptr);
    ~qfConfigVideo() override;

    void setPlatformOptions(const ATArray<OptionInfo> &list);
    // The user's shader programs and scaling scripts; both only append.
    void setShaderList(const QStringList &names);
    void setScalerList(const QStringList &names);
    void affect(int mask, int value);
    void loadConfig(AXObject *settings, const QString &platformPath);
    void saveConfig(AXObject *settings, const QString &platformPath);

    QCheckBox *keepAspectCheck;
    QCheckBox *vsyncCheck;
    QCheckBox *extendBackgroundCheck;
    QCheckBox *bordersCheck;
    QComboBox *screenFilterCombo;
    QComboBox *textureFilterCombo;
    QComboBox *textureScriptCombo;
    QGridLayout *grid;
    QSlider *fboScaleSlider;
    QSlider *textureScaleSlider;
    QLabel *fboScaleLabel;
    QLabel *textureScaleLabel;
    QLabel *screenFilterLabel;
    QLabel *textureFilterLabel;
    PlatformOptionWidgets optionWidgets;
    QHash<int, QString> shaderNames;
    QHash<int, QString> scriptNames;

signals:
    void signalAffect(int mask, int value);

public slots:
    void slotFrameSlider(int value);
    void slotCheckBoxChanged(bool checked);
    void slotComboIndexChanged(int position);

private:
    void switchOwnControls(bool hardware);
};
